// Plan files with Win32 calls. Paths go to the system as they are, only
// converted from UTF-8 to UTF-16 ("/" stays the separator). A plan's handle
// lets others read and write but not delete or move the file; the file a save
// writes before moving it into place is shared only for that move. No handle is
// inherited by child processes.

#include <algorithm>
#include <cstdio>

#include "http/wide_text_windows.hpp"
#include "plans/plan_file.hpp"

#include <windows.h>

namespace plans {
namespace {

constexpr DWORD shareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::error_code lastError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

// Pauses of 1, 2, 4, ... ms, at most 200 ms each, about a second in all:
// long enough for a reader to finish, short enough not to hold a save up.
class Backoff {
 public:
  Backoff() = default;
  explicit Backoff(int attempts) : maxAttempts_(attempts) {}

  bool wait() {
    if (attempts_ == maxAttempts_) return false;
    ::Sleep(pause_);
    pause_ = std::min<DWORD>(pause_ * 2, 200);
    ++attempts_;
    return true;
  }

 private:
  int maxAttempts_ = 10;
  DWORD pause_ = 1;
  int attempts_ = 0;
};

// A replace holds the plan for a moment without sharing it (the handle it
// renames with); an open that meets it waits and tries again.
HANDLE openHandle(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                  Backoff backoff = Backoff()) {
  std::optional<std::wstring> wide = http::wideOf(path);
  if (!wide) {
    ::SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  for (;;) {
    // No security attributes: the handle is not inherited.
    HANDLE handle =
        ::CreateFileW(wide->c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_SHARING_VIOLATION || !backoff.wait())
      return handle;
  }
}

// The one file a save of this plan writes before it moves it into place:
// ".<name>.txt.saving" beside it, which no plan path can name (every plan
// path ends in ".txt"). Opened without sharing, it lets one save of a plan
// at a time write there; what a killed process left there is reused.
std::string savingPathOf(const std::string& planPath) {
  std::string::size_type slash = planPath.rfind('/');
  std::string::size_type nameStart = slash == std::string::npos ? 0 : slash + 1;
  return planPath.substr(0, nameStart) + "." + planPath.substr(nameStart) + ".saving";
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

PlanFile::PlanFile(PlanFile&& other) noexcept : handle_(other.handle_), size_(other.size_) { other.handle_.reset(); }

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
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle, &size)) size.QuadPart = 0;
  PlanFile file(handle, static_cast<std::uint64_t>(size.QuadPart));
  if (::GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;  // a device: no plan
  return file;
}

NewPlanFile::NewPlanFile(NewPlanFile&& other) noexcept
    : handle_(other.handle_), planPath_(std::move(other.planPath_)), placement_(other.placement_) {
  other.handle_.reset();
}

// A file never moved into place goes; one written in place keeps what
// reached it. The file is deleted while still held, so that no other save
// has opened it in between.
NewPlanFile::~NewPlanFile() {
  if (!handle_) return;
  if (placement_ == Placement::link) {
    if (std::optional<std::wstring> saving = http::wideOf(savingPathOf(planPath_))) ::DeleteFileW(saving->c_str());
  }
  ::CloseHandle(static_cast<HANDLE>(*handle_));
}

ByteCount NewPlanFile::write(std::string_view bytes) {
  if (!handle_) return {0, std::make_error_code(std::errc::bad_file_descriptor)};
  DWORD wrote = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
  if (!::WriteFile(static_cast<HANDLE>(*handle_), bytes.data(), want, &wrote, nullptr)) return {wrote, lastError()};
  return {wrote, {}};
}

// The file stays open through the move, so that no other save of the plan
// can open it between the flush and the move.
std::error_code NewPlanFile::commit() {
  if (!handle_) return std::make_error_code(std::errc::bad_file_descriptor);
  // On disk before the move, so that a crash never leaves a partial plan
  // under the plan's name.
  if (!::FlushFileBuffers(static_cast<HANDLE>(*handle_))) return lastError();  // the destructor deletes the file
  if (placement_ == Placement::link) {
    std::optional<std::wstring> from = http::wideOf(savingPathOf(planPath_));
    std::optional<std::wstring> to = http::wideOf(planPath_);
    if (!from || !to) return std::make_error_code(std::errc::invalid_argument);
    if (!replaceFile(*from, *to)) return lastError();
  }
  HANDLE handle = static_cast<HANDLE>(*handle_);
  handle_.reset();
  if (!::CloseHandle(handle)) return lastError();
  return {};
}

std::optional<NewPlanFile> createPlanFile(const std::string& path) {
  if (!planPathWritable(path)) return std::nullopt;
  // Another save of this plan holds the file while it writes a text of up to
  // 64 MiB: wait for it up to about ten seconds.
  HANDLE handle = openHandle(savingPathOf(path), GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_ALWAYS, Backoff(60));
  if (handle != INVALID_HANDLE_VALUE) return NewPlanFile(handle, path, NewPlanFile::Placement::link);
  if (::GetLastError() != ERROR_ACCESS_DENIED) return std::nullopt;
  // The directory takes no new file: the plan file itself, when it may be
  // written.
  handle = openHandle(path, GENERIC_WRITE, shareReadWrite, CREATE_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  return NewPlanFile(handle, path, NewPlanFile::Placement::inPlace);
}

// Windows has no file-size signal.
void ignoreFileSizeSignal() {}

}  // namespace plans
