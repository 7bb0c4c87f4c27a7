// Plan files with POSIX calls.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plans/plan_file.hpp"

namespace plans {
namespace {

std::error_code lastError() { return std::error_code(errno, std::system_category()); }

std::uint64_t randomBits() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) == sizeof bits) return bits;
  // Without the kernel's source, time and a stack address still make a
  // collision unlikely; O_EXCL catches the rest.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<std::uint64_t>(now.tv_sec) << 30) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
         reinterpret_cast<std::uintptr_t>(&bits);
}

// A name in the plan's directory that no plan path can name: every plan path
// ends in ".txt". Kept short so that it fits wherever the plan's name fits.
std::string temporaryPathBeside(const std::string& planPath) {
  std::string::size_type slash = planPath.rfind('/');
  std::string directory = slash == std::string::npos ? "" : planPath.substr(0, slash + 1);
  char name[32];
  std::snprintf(name, sizeof name, ".plan-%016llx.tmp",
                static_cast<unsigned long long>(randomBits()));
  return directory + name;
}

// The permission bits the new file must end with: an existing plan's own,
// or none when there is no plan yet. Fails when the existing path may not be
// written, as opening it for writing would; nothing is truncated.
std::error_code checkExistingPlan(const std::string& path, std::optional<mode_t>& keepMode) {
  keepMode.reset();
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? std::error_code{} : lastError();
  struct stat status {};
  std::error_code error;
  if (::fstat(fd, &status) == 0) {
    keepMode = status.st_mode & 0777;
  } else {
    error = lastError();
  }
  ::close(fd);
  return error;
}

// 0755 through open's mode argument, so the umask applies without reading it.
int createExclusive(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0755);
  } while (fd < 0 && errno == EINTR);
  return fd;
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
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  return PlanFile(fd);
}

NewPlanFile::NewPlanFile(NewPlanFile&& other) noexcept
    : handle_(other.handle_),
      temporaryPath_(std::move(other.temporaryPath_)),
      planPath_(std::move(other.planPath_)) {
  other.handle_.reset();
  other.temporaryPath_.clear();
}

NewPlanFile::~NewPlanFile() { discard(); }

void NewPlanFile::discard() {
  if (handle_) ::close(*handle_);
  handle_.reset();
  if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
  temporaryPath_.clear();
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
  // On disk before the rename, so that a crash never leaves a partial plan
  // under the plan's name.
  if (::fsync(*handle_) != 0) {
    std::error_code error = lastError();
    discard();
    return error;
  }
  int fd = *handle_;
  handle_.reset();
  if (::close(fd) != 0 || ::rename(temporaryPath_.c_str(), planPath_.c_str()) != 0) {
    std::error_code error = lastError();
    discard();
    return error;
  }
  temporaryPath_.clear();
  return {};
}

std::optional<NewPlanFile> createPlanFile(const std::string& path) {
  std::optional<mode_t> keepMode;
  if (checkExistingPlan(path, keepMode)) return std::nullopt;

  std::string temporaryPath;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temporaryPath = temporaryPathBeside(path);
    fd = createExclusive(temporaryPath);
    if (fd < 0 && errno != EEXIST) return std::nullopt;
  }
  if (fd < 0) return std::nullopt;

  NewPlanFile file(fd, std::move(temporaryPath), path);
  if (keepMode && ::fchmod(fd, *keepMode) != 0) return std::nullopt;  // dropping removes it
  return file;
}

}  // namespace plans
