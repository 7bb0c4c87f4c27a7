// Plan files with Linux calls: new plans are unnamed files (O_TMPFILE) that
// get their name only when whole, or, on a file system without unnamed
// files, files under a name of their own that no plan path can have.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "plans/plan_file.hpp"
#include "plans/plan_writer.hpp"

namespace plans {
namespace {

std::error_code lastError() { return std::error_code(errno, std::system_category()); }

template <typename Call>
int retryOnSignal(Call call) {
  int result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

std::string directoryOf(const std::string& planPath) {
  std::string::size_type slash = planPath.rfind('/');
  return slash == std::string::npos ? "." : planPath.substr(0, slash);
}

// Names of new files before they become plans. No plan path can name one
// (every plan path ends in ".txt"), and each is random, so that processes
// sharing a directory never pick the same one.
constexpr std::string_view replacementPrefix = ".plan-replace-";
constexpr std::string_view replacementSuffix = ".tmp";

std::string randomHex() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    static std::atomic<std::uint64_t> counter{0};
    bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<std::uint64_t>(::getpid()) << 40) ^ counter.fetch_add(0x9E3779B97F4A7C15);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

std::string replacementPath(const std::string& planPath) {
  return directoryOf(planPath) + "/" + std::string(replacementPrefix) + randomHex() + std::string(replacementSuffix);
}

bool isReplacementName(std::string_view name) {
  return name.size() > replacementPrefix.size() + replacementSuffix.size() && name.starts_with(replacementPrefix) &&
         name.ends_with(replacementSuffix);
}

// A file on its way to becoming a plan is locked for as long as its save
// holds it open, so that another process can tell it from one whose save was
// killed. Locks of open file descriptions, so that saves in one process
// exclude each other too.
bool lockWhileSaving(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

// Files that killed saves left in `directory`: a replacement name whose file
// nobody holds locked.
void removeStrays(const std::string& directory) {
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    if (!isReplacementName(entry->d_name)) continue;
    const std::string path = directory + "/" + entry->d_name;
    int fd = retryOnSignal([&] { return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) continue;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && lockWhileSaving(fd)) ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(listing);
}

// Once per directory and process: the first save after a restart clears what
// the killed process left; a process killed while others go on leaves at most
// one file per save it had under way.
void removeStraysOnce(const std::string& directory) {
  static std::mutex lock;
  static std::set<std::string> cleared;
  {
    std::lock_guard hold(lock);
    if (!cleared.insert(directory).second) return;
  }
  removeStrays(directory);
}

// Gives the unnamed file `fd` the name `path`; fails when the name exists.
// Through /proc, which needs no privilege; without /proc, by the descriptor,
// which needs CAP_DAC_READ_SEARCH.
bool linkFile(int fd, const std::string& path) {
  char procPath[40];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, procPath, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != ENOENT) return false;
  return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

// Puts the file at `from` in the plan's place; nothing is left at `from`.
std::error_code renameOver(const std::string& from, const std::string& planPath) {
  if (::rename(from.c_str(), planPath.c_str()) == 0) return {};
  std::error_code error = lastError();
  ::unlink(from.c_str());
  return error;
}

// A rename cannot take an unnamed file and a link cannot replace a name: a
// replacing save links its file to a replacement name of its own, then
// renames that over the plan.
std::error_code replaceWith(int fd, const std::string& planPath) {
  const std::string replacement = replacementPath(planPath);
  if (!linkFile(fd, replacement)) return lastError();
  return renameOver(replacement, planPath);
}

// So that a name just made or replaced survives a power failure. Best effort:
// a directory that may not be read cannot be synced, and the plan is saved.
void syncDirectory(const std::string& directory) {
  int fd = retryOnSignal([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Whether an existing plan may be written, as opening it for writing would
// tell; its status when there is one. Nothing is truncated, and a named pipe
// or a device is not waited on: it is no plan file and may not be written.
std::error_code checkExistingPlan(const std::string& path, std::optional<struct stat>& existing) {
  existing.reset();
  int fd = retryOnSignal([&] { return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return errno == ENOENT ? std::error_code{} : lastError();
  struct stat status {};
  std::error_code error;
  if (::fstat(fd, &status) != 0) {
    error = lastError();
  } else if (!S_ISREG(status.st_mode)) {
    error = std::make_error_code(std::errc::invalid_argument);
  } else {
    existing = status;
  }
  ::close(fd);
  return error;
}

// The replacement of an existing plan takes its owner, group and permission
// bits. Owner and group only as far as the process may give them: a process
// that may not give the file away may still give it a group of its own.
void keepOwnerAndMode(int fd, const struct stat& existing) {
  if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
  ::fchmod(fd, existing.st_mode & 0777);
}

// The errors by which a directory refuses a new name, the only ones that let
// a save write the plan file in place.
bool refusesNewNames(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// A kernel or file system without unnamed files: EISDIR from kernels that
// predate them, EOPNOTSUPP from file systems that lack them.
bool hasNoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR; }

std::optional<NewPlanFile> newPlanFile(int fd, const std::string& path, const std::optional<struct stat>& existing,
                                       std::string temporaryPath = {}) {
  if (!lockWhileSaving(fd)) {
    if (!temporaryPath.empty()) ::unlink(temporaryPath.c_str());
    ::close(fd);
    return std::nullopt;
  }
  if (existing) keepOwnerAndMode(fd, *existing);
  return NewPlanFile(fd, path, NewPlanFile::Placement::link, std::move(temporaryPath));
}

std::optional<NewPlanFile> planFileInPlace(const std::string& path) {
  int fd = retryOnSignal(
      [&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0755); });
  if (fd < 0) return std::nullopt;
  return NewPlanFile(fd, path, NewPlanFile::Placement::inPlace);
}

}  // namespace

PlanFile::PlanFile(PlanFile&& other) noexcept
    : handle_(other.handle_), size_(other.size_), cachedOnly_(other.cachedOnly_), wouldWait_(other.wouldWait_) {
  other.handle_.reset();
}

PlanFile::~PlanFile() { close(); }

void PlanFile::close() {
  if (handle_) ::close(*handle_);  // nothing to do about a failed close of a read
  handle_.reset();
}

ByteCount PlanFile::read(std::span<char> into) {
  if (!handle_) return {0, std::make_error_code(std::errc::bad_file_descriptor)};
  while (cachedOnly_) {
    iovec piece{into.data(), into.size()};
    ssize_t got = ::preadv2(*handle_, &piece, 1, -1, RWF_NOWAIT);
    if (got >= 0) return {static_cast<std::size_t>(got), {}};
    if (errno == EINTR) continue;
    // EAGAIN: not all in the page cache; EOPNOTSUPP: a file system that
    // cannot tell. A read that may wait tells the rest.
    wouldWait_ = true;
    return {0, lastError()};
  }
  for (;;) {
    ssize_t got = ::read(*handle_, into.data(), into.size());
    if (got >= 0) return {static_cast<std::size_t>(got), {}};
    if (errno != EINTR) return {0, lastError()};
  }
}

// No lock of another process keeps a plan from being read.
std::optional<PlanFile> openPlanFile(const std::string& path, bool& held) {
  held = false;
  int fd = retryOnSignal([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return std::nullopt;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return PlanFile(fd, static_cast<std::uint64_t>(status.st_size));
}

namespace {

enum class FileSystemKind { unknown, answersFromMemory, other };
std::atomic<FileSystemKind> workingFileSystem{FileSystemKind::unknown};

// Local disks' file systems and tmpfs: once a path's steps and a file's pages
// are cached, an open, its status and a read need nothing else. Not network
// or user-space ones, whose every open asks their server, nor overlays,
// whose opens go on to whatever lies beneath them.
bool answersFromMemory(const struct statfs& system) {
  switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

void learnWorkingFileSystem() {
  if (workingFileSystem.load(std::memory_order_relaxed) != FileSystemKind::unknown) return;
  struct statfs system {};
  const bool fromMemory = ::statfs(".", &system) == 0 && answersFromMemory(system);
  workingFileSystem.store(fromMemory ? FileSystemKind::answersFromMemory : FileSystemKind::other,
                          std::memory_order_relaxed);
}

// Relative paths only, resolved without leaving the working directory's
// mount (RESOLVE_NO_XDEV): a symbolic link or a mount that leads elsewhere
// fails with EXDEV, a step not in the name cache with EAGAIN, and a kernel
// without openat2 or its flags with ENOSYS or EINVAL; a lease another
// process holds fails the non-blocking open with EWOULDBLOCK. Each of them
// leaves the open to a plan worker. Without an access-time update, which may
// wait for the file system's journal: a file of another owner (EPERM) goes
// to a worker too.
std::optional<PlanFile> openCachedPlanFile(const std::string& path, bool& wouldWait) {
  wouldWait = true;
  if (workingFileSystem.load(std::memory_order_relaxed) != FileSystemKind::answersFromMemory) return std::nullopt;
  if (path.empty() || path.front() == '/') return std::nullopt;
  open_how how{};
  how.flags = O_RDONLY | O_NONBLOCK | O_NOATIME | O_CLOEXEC | O_NOCTTY;
  how.resolve = RESOLVE_CACHED | RESOLVE_NO_XDEV;
  int fd = retryOnSignal([&] { return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how)); });
  if (fd < 0) {
    // A cached name that is not there: the answer any open would give.
    wouldWait = errno != ENOENT && errno != ENOTDIR;
    return std::nullopt;
  }
  wouldWait = false;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  PlanFile file(fd, static_cast<std::uint64_t>(status.st_size));
  file.readCachedOnly();
  return file;
}

NewPlanFile::NewPlanFile(NewPlanFile&& other) noexcept
    : handle_(other.handle_),
      planPath_(std::move(other.planPath_)),
      placement_(other.placement_),
      temporaryPath_(std::move(other.temporaryPath_)) {
  other.handle_.reset();
}

// An unnamed file vanishes with its descriptor, a named one is removed while
// still locked; one written in place keeps what reached it.
NewPlanFile::~NewPlanFile() {
  if (!handle_) return;
  if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
  ::close(*handle_);
}

ByteCount NewPlanFile::write(std::string_view bytes) {
  if (!handle_) return {0, std::make_error_code(std::errc::bad_file_descriptor)};
  for (;;) {
    ssize_t wrote = ::write(*handle_, bytes.data(), bytes.size());
    if (wrote >= 0) return {static_cast<std::size_t>(wrote), {}};
    if (errno != EINTR) return {0, lastError()};
  }
}

std::error_code NewPlanFile::commit() {
  if (!handle_) return std::make_error_code(std::errc::bad_file_descriptor);
  const int fd = *handle_;
  // On disk before it has the plan's name, so that no crash shows a partial
  // plan under it.
  std::error_code error;
  if (::fsync(fd) != 0) error = lastError();
  if (!error && placement_ == Placement::link) {
    if (!temporaryPath_.empty()) {
      error = renameOver(temporaryPath_, planPath_);
    } else if (!linkFile(fd, planPath_)) {
      error = errno == EEXIST ? replaceWith(fd, planPath_) : lastError();
    }
  }
  if (!error) {
    syncDirectory(directoryOf(planPath_));
  } else if (!temporaryPath_.empty()) {
    ::unlink(temporaryPath_.c_str());
  }
  handle_.reset();
  if (::close(fd) != 0 && !error) error = lastError();
  return error;
}

// A new file where the directory takes one; in place only where it refuses
// new names. Every other failure (no space or inodes, a quota, no
// descriptors, no memory) fails the save and leaves the older plan.
std::optional<NewPlanFile> createPlanFile(const std::string& path) {
  std::optional<struct stat> existing;
  if (checkExistingPlan(path, existing)) return std::nullopt;

  const std::string directory = directoryOf(path);
  removeStraysOnce(directory);
  // 0755 through open's mode argument, so the umask applies without reading it.
  int fd = retryOnSignal([&] { return ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0755); });
  if (fd >= 0) return newPlanFile(fd, path, existing);
  if (refusesNewNames(errno)) return planFileInPlace(path);
  if (!hasNoUnnamedFiles(errno)) return std::nullopt;

  std::string temporary = replacementPath(path);
  fd = retryOnSignal(
      [&] { return ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0755); });
  if (fd >= 0) return newPlanFile(fd, path, existing, std::move(temporary));
  if (refusesNewNames(errno)) return planFileInPlace(path);
  return std::nullopt;
}

// Nothing here holds a plan or a new file for another save: the first step
// is the whole save.
struct PlanSave::Progress {};

PlanSave::PlanSave(std::string path, const PlanText& text) : path_(std::move(path)), text_(text) {}

PlanSave::~PlanSave() = default;

std::optional<std::chrono::milliseconds> PlanSave::step() {
  std::optional<NewPlanFile> file = createPlanFile(path_);
  saved_ = file && !writePlanText(*file, text_) && !file->commit();
  return std::nullopt;
}

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace plans
