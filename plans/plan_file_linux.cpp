// Plan files with Linux calls: new plans are unnamed files (O_TMPFILE) that
// get their name only when whole.

#include <cerrno>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plans/plan_file.hpp"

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

// The name that a replacing save links its file to just before it renames it
// over the plan. No plan path can name it: every plan path ends in ".txt".
std::string replacementPath(const std::string& planPath) {
  return directoryOf(planPath) + "/.plan-replace.tmp";
}

// A rename cannot take an unnamed file and a link cannot replace a name, so a
// replacing save links its file to the one replacement name, then renames that
// over the plan. Held across those two calls, this makes the name this
// process's alone: whatever is found under it was left by a process that died
// between them, and goes.
std::mutex replacementLock;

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

std::error_code replaceWith(int fd, const std::string& planPath) {
  std::lock_guard hold(replacementLock);
  const std::string replacement = replacementPath(planPath);
  ::unlink(replacement.c_str());
  if (!linkFile(fd, replacement)) return lastError();
  if (::rename(replacement.c_str(), planPath.c_str()) != 0) {
    std::error_code error = lastError();
    ::unlink(replacement.c_str());
    return error;
  }
  return {};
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
// tell; its status when there is one. Nothing is truncated.
std::error_code checkExistingPlan(const std::string& path, std::optional<struct stat>& existing) {
  existing.reset();
  int fd = retryOnSignal([&] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return errno == ENOENT ? std::error_code{} : lastError();
  struct stat status {};
  std::error_code error;
  if (::fstat(fd, &status) == 0) {
    existing = status;
  } else {
    error = lastError();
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

}  // namespace

PlanFile::PlanFile(PlanFile&& other) noexcept : handle_(other.handle_) { other.handle_.reset(); }

PlanFile::~PlanFile() { close(); }

void PlanFile::close() {
  if (handle_) ::close(*handle_);  // nothing to do about a failed close of a read
  handle_.reset();
}

ByteCount PlanFile::read(std::span<char> into) {
  if (!handle_) return {0, std::make_error_code(std::errc::bad_file_descriptor)};
  for (;;) {
    ssize_t got = ::read(*handle_, into.data(), into.size());
    if (got >= 0) return {static_cast<std::size_t>(got), {}};
    if (errno != EINTR) return {0, lastError()};
  }
}

std::optional<PlanFile> openPlanFile(const std::string& path) {
  int fd = retryOnSignal([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return std::nullopt;
  return PlanFile(fd);
}

NewPlanFile::NewPlanFile(NewPlanFile&& other) noexcept
    : handle_(other.handle_), planPath_(std::move(other.planPath_)), placement_(other.placement_) {
  other.handle_.reset();
}

// An unnamed file vanishes with its descriptor; one written in place keeps
// what reached it.
NewPlanFile::~NewPlanFile() {
  if (handle_) ::close(*handle_);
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
  if (!error && placement_ == Placement::link && !linkFile(fd, planPath_)) {
    error = errno == EEXIST ? replaceWith(fd, planPath_) : lastError();
  }
  if (!error) syncDirectory(directoryOf(planPath_));
  handle_.reset();
  if (::close(fd) != 0 && !error) error = lastError();
  return error;
}

std::optional<NewPlanFile> createPlanFile(const std::string& path) {
  std::optional<struct stat> existing;
  if (checkExistingPlan(path, existing)) return std::nullopt;

  const std::string directory = directoryOf(path);
  // 0755 through open's mode argument, so the umask applies without reading it.
  int fd = retryOnSignal([&] { return ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0755); });
  if (fd >= 0) {
    if (existing) keepOwnerAndMode(fd, *existing);
    return NewPlanFile(fd, path, NewPlanFile::Placement::link);
  }
  // The directory takes no new file (no write permission, or a file system
  // without unnamed files): the plan file itself, when it may be written.
  fd = retryOnSignal(
      [&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0755); });
  if (fd < 0) return std::nullopt;
  return NewPlanFile(fd, path, NewPlanFile::Placement::inPlace);
}

}  // namespace plans
