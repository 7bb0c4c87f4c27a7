#include "plans/plan_replace_windows.hpp"

#include <cstring>
#include <vector>

namespace plans {
namespace {

// MinGW's <minwinbase.h> hides this class behind a version test that
// _WIN32_WINNT never passes; its value is the system's.
constexpr auto fileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

bool renameByHandle(HANDLE file, const std::wstring& fullPath, ReplaceWay way) {
  const DWORD nameBytes = static_cast<DWORD>(fullPath.size() * sizeof(wchar_t));
  // The structure ends in the name, which must end in a NUL.
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  if (way == ReplaceWay::posix)
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  else
    info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = nameBytes;
  std::memcpy(info->FileName, fullPath.c_str(), nameBytes + sizeof(wchar_t));
  return ::SetFileInformationByHandle(file, way == ReplaceWay::posix ? fileRenameInfoEx : FileRenameInfo, info,
                                      static_cast<DWORD>(buffer.size()));
}

// The name a rename by handle takes: absolute, with "\" separators.
bool fullPathOf(const std::wstring& path, std::wstring& full) {
  DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return false;
  full.assign(size, L'\0');
  DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return false;
  full.resize(length);
  return true;
}

}  // namespace

ReplaceStep stepAfter(ReplaceWay way, DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return ReplaceStep::replaced;
    // A handle that does not share deletion (POSIX) or any handle (classic)
    // on the plan.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return ReplaceStep::tryAgainLater;
    // The class unknown (before Windows 10 1809, Wine), or the volume without
    // POSIX renames (FAT, some network shares).
    case ERROR_INVALID_PARAMETER:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return way == ReplaceWay::posix ? ReplaceStep::tryClassic : ReplaceStep::failed;
    default:
      return ReplaceStep::failed;
  }
}

ReplaceStep replacePlan(HANDLE file, const std::wstring& planPath) {
  std::wstring target;
  if (!fullPathOf(planPath, target)) return ReplaceStep::failed;
  ReplaceStep step = ReplaceStep::tryClassic;
  for (ReplaceWay way : {ReplaceWay::posix, ReplaceWay::classic}) {
    DWORD error = renameByHandle(file, target, way) ? ERROR_SUCCESS : ::GetLastError();
    step = stepAfter(way, error);
    if (step != ReplaceStep::tryClassic) break;
  }
  return step;
}

bool everyHolderSharesDeletion(const std::wstring& planPath) {
  HANDLE probe = ::CreateFileW(planPath.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(probe);
  return true;
}

}  // namespace plans
