// Plan files with Win32 calls. Paths go to the system as they are, only
// converted from UTF-8 to UTF-16 ("/" stays the separator). Every handle
// lets others read and write but not delete or move the file, and none is
// inherited by child processes.

#include <algorithm>
#include <cstdio>

#include "http/wide_text_windows.hpp"
#include "plans/plan_file.hpp"

#include <windows.h>
#include <bcrypt.h>

namespace plans {
namespace {

constexpr DWORD shareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::error_code lastError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

// Pauses of 1, 2, 4, ... ms, at most 200 ms each, about a second in all:
// long enough for a reader to finish, short enough not to hold a save up.
class Backoff {
 public:
  bool wait() {
    if (attempts_ == 10) return false;
    ::Sleep(pause_);
    pause_ = std::min<DWORD>(pause_ * 2, 200);
    ++attempts_;
    return true;
  }

 private:
  DWORD pause_ = 1;
  int attempts_ = 0;
};

// A replace holds the plan for a moment without sharing it (the handle it
// renames with); an open that meets it waits and tries again.
HANDLE openHandle(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  std::optional<std::wstring> wide = http::wideOf(path);
  if (!wide) {
    ::SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  for (Backoff backoff;;) {
    // No security attributes: the handle is not inherited.
    HANDLE handle =
        ::CreateFileW(wide->c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_SHARING_VIOLATION || !backoff.wait())
      return handle;
  }
}

unsigned long long randomBits() {
  unsigned long long bits = 0;
  if (BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<unsigned char*>(&bits), sizeof bits,
                                       BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return bits;
  // CREATE_NEW catches a collision of this weaker value.
  return (static_cast<unsigned long long>(::GetTickCount64()) << 20) ^ ::GetCurrentThreadId();
}

// A name in the plan's directory that no plan path can name: every plan path
// ends in ".txt".
std::string temporaryPathBeside(const std::string& planPath) {
  std::string::size_type slash = planPath.rfind('/');
  std::string directory = slash == std::string::npos ? "" : planPath.substr(0, slash + 1);
  char name[32];
  std::snprintf(name, sizeof name, ".plan-%016llx.tmp", randomBits());
  return directory + name;
}

// Fails when an existing file at the path may not be opened for writing (a
// read-only file, a directory) or the directory is missing; nothing is changed.
// The read-only attribute is looked at itself: an administrator under some
// systems may open such a file for writing all the same.
bool planPathWritable(const std::string& path) {
  HANDLE handle = openHandle(path, GENERIC_WRITE, shareReadWrite | FILE_SHARE_DELETE, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  BY_HANDLE_FILE_INFORMATION info{};
  bool writable = ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
                  (info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
  ::CloseHandle(handle);
  return writable;
}

// A reader's handle keeps the plan from being replaced (it shares no
// deletion); readers hold it only while they read, so wait a little for it.
bool replaceFile(const std::wstring& from, const std::wstring& to) {
  for (Backoff backoff;;) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    DWORD error = ::GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || !backoff.wait()) return false;
  }
}

}  // namespace

PlanFile::PlanFile(PlanFile&& other) noexcept : handle_(other.handle_) { other.handle_.reset(); }

PlanFile::~PlanFile() { close(); }

void PlanFile::close() {
  if (handle_) ::CloseHandle(static_cast<HANDLE>(*handle_));
  handle_.reset();
}

ByteCount PlanFile::read(std::span<char> into) {
  if (!handle_) return {0, std::make_error_code(std::errc::bad_file_descriptor)};
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
  if (!::ReadFile(static_cast<HANDLE>(*handle_), into.data(), want, &got, nullptr)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return {0, {}};
    return {0, lastError()};
  }
  return {got, {}};
}

std::optional<PlanFile> openPlanFile(const std::string& path) {
  HANDLE handle = openHandle(path, GENERIC_READ, shareReadWrite, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  PlanFile file(handle);
  if (::GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;  // a device: no plan
  return file;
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
  if (handle_) ::CloseHandle(static_cast<HANDLE>(*handle_));
  handle_.reset();
  if (std::optional<std::wstring> wide = http::wideOf(temporaryPath_); wide && !temporaryPath_.empty())
    ::DeleteFileW(wide->c_str());
  temporaryPath_.clear();
}

ByteCount NewPlanFile::write(std::string_view bytes) {
  if (!handle_) return {0, std::make_error_code(std::errc::bad_file_descriptor)};
  DWORD wrote = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
  if (!::WriteFile(static_cast<HANDLE>(*handle_), bytes.data(), want, &wrote, nullptr)) return {wrote, lastError()};
  return {wrote, {}};
}

std::error_code NewPlanFile::commit() {
  if (!handle_) return std::make_error_code(std::errc::bad_file_descriptor);
  // On disk before the replace, so that a crash never leaves a partial plan
  // under the plan's name.
  HANDLE handle = static_cast<HANDLE>(*handle_);
  if (!::FlushFileBuffers(handle)) {
    std::error_code error = lastError();
    discard();
    return error;
  }
  handle_.reset();
  bool closed = ::CloseHandle(handle);
  std::optional<std::wstring> from = http::wideOf(temporaryPath_);
  std::optional<std::wstring> to = http::wideOf(planPath_);
  if (!closed || !from || !to || !replaceFile(*from, *to)) {
    std::error_code error = lastError();
    discard();
    return error ? error : std::make_error_code(std::errc::io_error);
  }
  temporaryPath_.clear();
  return {};
}

std::optional<NewPlanFile> createPlanFile(const std::string& path) {
  if (!planPathWritable(path)) return std::nullopt;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string temporaryPath = temporaryPathBeside(path);
    HANDLE handle = openHandle(temporaryPath, GENERIC_READ | GENERIC_WRITE, shareReadWrite, CREATE_NEW);
    if (handle != INVALID_HANDLE_VALUE) return NewPlanFile(handle, std::move(temporaryPath), path);
    if (::GetLastError() != ERROR_FILE_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace plans
