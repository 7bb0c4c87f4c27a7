// Plan files with Win32 calls. Paths go to the system as they are, only
// converted from UTF-8 to UTF-16 ("/" stays the separator). A load's handle
// lets others read, write and replace the plan; the file a save writes before
// it takes the plan's place is not shared at all. No handle is inherited by
// child processes.

#include <algorithm>
#include <cstdio>
#include <memory>

#include "http/wide_text_windows.hpp"
#include "plans/backoff.hpp"
#include "plans/plan_file.hpp"
#include "plans/plan_replace_windows.hpp"
#include "plans/plan_writer.hpp"

#include <windows.h>

namespace plans {
namespace {

constexpr DWORD shareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD shareAll = shareReadWrite | FILE_SHARE_DELETE;

std::error_code lastError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

// Whether an open failed on a handle that refuses it only for now.
bool heldForNow() { return ::GetLastError() == ERROR_SHARING_VIOLATION; }

std::error_code busy() { return std::make_error_code(std::errc::device_or_resource_busy); }

// One try, never a wait: a handle that refuses the open for now (a replace
// holds the plan for a moment without sharing it) is the caller's to wait
// out, as pauses between steps.
HANDLE openHandle(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  std::optional<std::wstring> wide = http::wideOf(path);
  if (!wide) {
    ::SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  // No security attributes: the handle is not inherited.
  return ::CreateFileW(wide->c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::wstring_view lastComponent(std::wstring_view path) {
  std::wstring_view::size_type separator = path.find_last_of(L"\\/");
  return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

// Whether the file open as `handle` has the name asked for, letter case
// aside. A short (8.3) name opens the file it abbreviates, another plan; so
// does a name that only a link leads to. Where the system cannot say, the
// name stands.
bool opensAsNamed(HANDLE handle, const std::string& path) {
  std::optional<std::wstring> asked = http::wideOf(path);
  if (!asked) return false;
  std::wstring opened(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetFinalPathNameByHandleW(handle, opened.data(), static_cast<DWORD>(opened.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_NONE);
    if (length == 0) return true;
    bool fits = length < opened.size();
    opened.resize(length);
    if (fits) break;
  }
  std::wstring_view want = lastComponent(*asked);
  std::wstring_view got = lastComponent(opened);
  return ::CompareStringOrdinal(want.data(), static_cast<int>(want.size()), got.data(), static_cast<int>(got.size()),
                                TRUE) == CSTR_EQUAL;
}

// The one file a save of this plan writes before it takes the plan's place:
// the plan's own name with ".new" for ".txt", which no plan path can name
// (every plan path ends in ".txt") and which is never longer than the plan's
// name. Opened without sharing, it lets one save of a plan at a time write
// there; what a killed process left there is reused.
std::string savingPathOf(const std::string& planPath) {
  constexpr std::string_view planEnding = ".txt";
  if (!planPath.ends_with(planEnding)) return planPath + ".new";
  return planPath.substr(0, planPath.size() - planEnding.size()) + ".new";
}

enum class PathCheck { writable, refused, held };

// Refused when an existing file at the path may not be opened for writing (a
// read-only file, a directory), is another file under a short name, or the
// directory is missing; held while a handle refuses writing for now; nothing
// is changed. The read-only attribute is looked at itself: an administrator
// under some systems may open such a file for writing all the same.
PathCheck checkPlanPath(const std::string& path) {
  HANDLE handle = openHandle(path, GENERIC_WRITE, shareAll, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) {
    if (heldForNow()) return PathCheck::held;
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? PathCheck::writable : PathCheck::refused;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  bool writable = ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
                  (info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
                  opensAsNamed(handle, path);
  ::CloseHandle(handle);
  return writable ? PathCheck::writable : PathCheck::refused;
}

// What an open of a save's file met when it did not open.
enum class Holder {
  none,       // nothing holds it: the open failed for good
  otherSave,  // another save's new file of this plan
  plan,       // a handle that refuses writing the plan for now
};

struct SaveOpening {
  std::optional<NewPlanFile> file;
  Holder heldBy = Holder::none;
};

// The file a save writes, once the plan's path is found writable. Read
// access for a text that must go in place after all, deletion for the rename.
SaveOpening openSaveFile(const std::string& path) {
  HANDLE handle = openHandle(savingPathOf(path), GENERIC_READ | GENERIC_WRITE | DELETE, 0, CREATE_ALWAYS);
  if (handle != INVALID_HANDLE_VALUE) return {NewPlanFile(handle, path, NewPlanFile::Placement::link)};
  if (heldForNow()) return {std::nullopt, Holder::otherSave};
  if (::GetLastError() != ERROR_ACCESS_DENIED) return {};
  // The directory takes no new file: the plan file itself, when it may be
  // written.
  handle = openHandle(path, GENERIC_WRITE, shareReadWrite, CREATE_ALWAYS);
  if (handle != INVALID_HANDLE_VALUE) return {NewPlanFile(handle, path, NewPlanFile::Placement::inPlace)};
  return {std::nullopt, heldForNow() ? Holder::plan : Holder::none};
}

std::error_code copyFile(HANDLE from, HANDLE to) {
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(from, start, nullptr, FILE_BEGIN)) return lastError();
  constexpr DWORD pieceBytes = 64 * 1024;
  auto piece = std::make_unique<char[]>(pieceBytes);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(from, piece.get(), pieceBytes, &got, nullptr)) return lastError();
    if (got == 0) return {};
    for (DWORD done = 0; done < got;) {
      DWORD wrote = 0;
      if (!::WriteFile(to, piece.get() + done, got - done, &wrote, nullptr)) return lastError();
      if (wrote == 0) return std::make_error_code(std::errc::io_error);
      done += wrote;
    }
  }
}

// A handle that keeps the plan from being replaced may still let it be
// written, as every plan file's handle does: then the text goes into the plan
// itself rather than nowhere. Not whole until done: a load meanwhile may see
// part of it, a crash may leave part of it.
std::error_code writeInPlace(HANDLE saved, const std::string& planPath) {
  HANDLE plan = openHandle(planPath, GENERIC_WRITE, shareReadWrite, CREATE_ALWAYS);
  if (plan == INVALID_HANDLE_VALUE) return heldForNow() ? busy() : lastError();
  std::error_code error = copyFile(saved, plan);
  if (!error && !::FlushFileBuffers(plan)) error = lastError();
  if (!::CloseHandle(plan) && !error) error = lastError();
  return error;
}

}  // namespace

PlanFile::PlanFile(PlanFile&& other) noexcept
    : handle_(other.handle_), size_(other.size_), cachedOnly_(other.cachedOnly_), wouldWait_(other.wouldWait_) {
  other.handle_.reset();
}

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

// Shares deletion too, so that a save can replace the plan while it is read.
std::optional<PlanFile> openPlanFile(const std::string& path, bool& held) {
  HANDLE handle = openHandle(path, GENERIC_READ, shareAll, OPEN_EXISTING);
  held = handle == INVALID_HANDLE_VALUE && heldForNow();
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle, &size)) size.QuadPart = 0;
  PlanFile file(handle, static_cast<std::uint64_t>(size.QuadPart));
  if (::GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;  // a device: no plan
  if (!opensAsNamed(handle, path)) return std::nullopt;
  return file;
}

// No open here can be sure not to wait: every load goes to a plan worker.
std::optional<PlanFile> openCachedPlanFile(const std::string&, bool& wouldWait) {
  wouldWait = true;
  return std::nullopt;
}

void learnWorkingFileSystem() {}

NewPlanFile::NewPlanFile(NewPlanFile&& other) noexcept
    : handle_(other.handle_),
      planPath_(std::move(other.planPath_)),
      placement_(other.placement_),
      durable_(other.durable_) {
  other.handle_.reset();
}

// A file never put in the plan's place goes; one written in place keeps what
// reached it. Deleted by its handle, so only this save's file can go.
NewPlanFile::~NewPlanFile() {
  if (!handle_) return;
  HANDLE handle = static_cast<HANDLE>(*handle_);
  if (placement_ == Placement::link) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
  }
  ::CloseHandle(handle);
}

ByteCount NewPlanFile::write(std::string_view bytes) {
  if (!handle_) return {0, std::make_error_code(std::errc::bad_file_descriptor)};
  DWORD wrote = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
  if (!::WriteFile(static_cast<HANDLE>(*handle_), bytes.data(), want, &wrote, nullptr)) return {wrote, lastError()};
  return {wrote, {}};
}

// The file stays open until it has the plan's name, so that no other save of
// the plan can open it between the flush and the rename, nor while its save
// waits to try the rename again. Saves of one plan come here one at a time
// (the file's own sharing sees to that), which a text written in place
// relies on.
std::error_code NewPlanFile::commit() {
  if (!handle_) return std::make_error_code(std::errc::bad_file_descriptor);
  HANDLE handle = static_cast<HANDLE>(*handle_);
  // On disk before the rename, so that a crash never leaves a partial plan
  // under the plan's name.
  if (!durable_ && !::FlushFileBuffers(handle)) return lastError();  // the destructor deletes the file
  durable_ = true;
  if (placement_ == Placement::link) {
    std::optional<std::wstring> to = http::wideOf(planPath_);
    if (!to) return std::make_error_code(std::errc::invalid_argument);
    ReplaceStep step = replacePlan(handle, *to);
    if (step == ReplaceStep::failed) return lastError();
    if (step == ReplaceStep::tryAgainLater) return busy();
  }
  // The file is the plan now: no longer this save's to delete.
  handle_.reset();
  // After a rename, the new name on disk too.
  std::error_code error;
  if (placement_ == Placement::link && !::FlushFileBuffers(handle)) error = lastError();
  if (!::CloseHandle(handle) && !error) error = lastError();
  return error;
}

// One try.
std::optional<NewPlanFile> createPlanFile(const std::string& path) {
  if (checkPlanPath(path) != PathCheck::writable) return std::nullopt;
  return openSaveFile(path).file;
}

// Each wait has pauses of its own, as many as what it waits for needs.
struct PlanSave::Progress {
  bool pathChecked = false;
  Backoff pathHeld = shortBackoff();
  std::optional<NewPlanFile> file;
  // Another save of this plan (another process, or a spelling that differs
  // in letter case) holds its file while it writes a text of up to 64 MiB
  // and waits for its own replace: about ten seconds.
  Backoff otherSave{60};
  ReplaceWait replaceWait;
  bool replaceGivenUp = false;
  // For the plan file itself, opened to be written in place.
  Backoff inPlaceHeld = shortBackoff();
};

PlanSave::PlanSave(std::string path, const PlanText& text)
    : path_(std::move(path)), text_(text), progress_(std::make_unique<Progress>()) {}

PlanSave::~PlanSave() = default;

std::optional<std::chrono::milliseconds> PlanSave::step() {
  Progress& progress = *progress_;
  // Over: an unplaced new file goes at once, not when the save is dropped.
  auto end = [&](bool saved) -> std::optional<std::chrono::milliseconds> {
    saved_ = saved;
    progress.file.reset();
    return std::nullopt;
  };
  auto pauseOrEnd = [&](std::optional<std::chrono::milliseconds> pause) { return pause ? pause : end(false); };

  if (!progress.pathChecked) {
    PathCheck check = checkPlanPath(path_);
    if (check == PathCheck::held) return pauseOrEnd(progress.pathHeld.next());
    if (check == PathCheck::refused) return end(false);
    progress.pathChecked = true;
  }
  if (!progress.file) {
    SaveOpening opening = openSaveFile(path_);
    if (opening.heldBy == Holder::otherSave) return pauseOrEnd(progress.otherSave.next());
    if (opening.heldBy == Holder::plan) return pauseOrEnd(progress.inPlaceHeld.next());
    if (!opening.file || writePlanText(*opening.file, text_)) return end(false);
    progress.file.emplace(std::move(*opening.file));
  }
  if (!progress.replaceGivenUp) {
    std::error_code error = progress.file->commit();
    if (error != busy()) return end(!error);
    std::optional<std::chrono::milliseconds> pause = progress.replaceWait.afterRefusal([&] {
      std::optional<std::wstring> wide = http::wideOf(path_);
      return wide && everyHolderSharesDeletion(*wide);
    });
    if (pause) return pause;
    progress.replaceGivenUp = true;
  }
  std::error_code error = writeInPlace(static_cast<HANDLE>(*progress.file->handle_), path_);
  if (error == busy()) return pauseOrEnd(progress.inPlaceHeld.next());
  return end(!error);
}

// Windows has no file-size signal.
void ignoreFileSizeSignal() {}

}  // namespace plans
