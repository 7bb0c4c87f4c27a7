// The file service's files on Windows. Paths are UTF-8 here and UTF-16 for
// the system; directories open like files (backup semantics) so a directory
// is listed through its open handle.

#include <memory>

#include "front/file_system.hpp"
#include "front/request_to_file.hpp"
#include "http/wide_text_windows.hpp"

#include <windows.h>

namespace front {
namespace {

std::error_code lastError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

std::error_code notFound() { return {ERROR_FILE_NOT_FOUND, std::system_category()}; }

// FILETIME counts 100 ns steps since 1601-01-01.
ModTime modTimeOf(FILETIME time) {
  constexpr std::int64_t ticksPerSecond = 10'000'000;
  constexpr std::int64_t epochDifference = 11'644'473'600;  // seconds from 1601 to 1970
  std::int64_t ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                                 time.dwLowDateTime);
  if (ticks == 0) return {};
  return {ticks / ticksPerSecond - epochDifference, (ticks % ticksPerSecond) * 100};
}

bool isDirectoryAttribute(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// The system reads a path only up to its first NUL, so a name holding one
// would name another file; it is refused as an invalid name.
std::optional<std::wstring> systemPathOf(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return http::wideOf(path);
}

// Walks the leading parts of the file name: one that is a file means the
// path runs through a file. The last part is left out: that the file itself
// exists says nothing of why it did not open.
bool runsThroughFile(std::string_view root, std::string_view fileName) {
  for (std::size_t slash = fileName.find('/', 1); slash != std::string_view::npos;
       slash = fileName.find('/', slash + 1)) {
    std::optional<std::wstring> part = systemPathOf(filePathOf(root, fileName.substr(0, slash)));
    if (!part) return false;
    DWORD attributes = ::GetFileAttributesW(part->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (!isDirectoryAttribute(attributes)) return true;
  }
  return false;
}

}  // namespace

FileFailure classifyFileError(std::error_code error) {
  if (error.category() != std::system_category()) return FileFailure::other;
  switch (error.value()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
      return FileFailure::notFound;
    case ERROR_ACCESS_DENIED:
      return FileFailure::denied;
    default:
      return FileFailure::other;
  }
}

void OpenFile::close() {
  if (open_) ::CloseHandle(static_cast<HANDLE>(handle_));
  open_ = false;
}

base::Result<OpenedFile> openFile(std::string_view root, std::string_view fileName) {
  std::string path = filePathOf(root, fileName);
  // The system reads "name:stream" as a stream of the file "name" (its
  // download marker, say, or "::$DATA", the file under another name): no
  // file of the front end.
  if (fileName.find(':') != std::string_view::npos)
    return notFound();
  std::optional<std::wstring> widePath = systemPathOf(path);
  // No file has a name that is not UTF-8; a NUL makes the name invalid.
  if (!widePath) ::SetLastError(path.find('\0') == std::string::npos ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_NAME);
  // Others may go on reading, writing or even removing what is served.
  HANDLE handle = !widePath ? INVALID_HANDLE_VALUE
                            : ::CreateFileW(widePath->c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    std::error_code error = lastError();
    if (classifyFileError(error) == FileFailure::other && fileName != "/" && runsThroughFile(root, fileName))
      return notFound();
    return error;
  }
  OpenFile file(handle);
  // Device names (NUL, CON, COM1, ...) open devices wherever they stand in a
  // path; a device is no file of the front end, and reading one may block.
  if (::GetFileType(handle) != FILE_TYPE_DISK) return notFound();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return lastError();
  FileInfo status{isDirectoryAttribute(info.dwFileAttributes),
                  (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                  modTimeOf(info.ftLastWriteTime)};
  return OpenedFile{std::move(file), status};
}

bool directoryOpens(std::string_view root, std::string_view fileName) {
  return static_cast<bool>(openFile(root, fileName));
}

base::Result<std::vector<DirectoryEntry>> readDirectory(const OpenFile& directory) {
  HANDLE handle = static_cast<HANDLE>(directory.native());
  constexpr std::size_t bufferBytes = 64 * 1024;
  // DWORD-aligned, as the records in it must be.
  auto buffer = std::make_unique<DWORD[]>(bufferBytes / sizeof(DWORD));
  std::vector<DirectoryEntry> entries;
  FILE_INFO_BY_HANDLE_CLASS request = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!::GetFileInformationByHandleEx(handle, request, buffer.get(), bufferBytes)) {
      if (::GetLastError() == ERROR_NO_MORE_FILES) break;
      return lastError();
    }
    request = FileIdBothDirectoryInfo;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.get());
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + at);
      std::string name = http::utf8Of({entry->FileName, entry->FileNameLength / sizeof(wchar_t)});
      if (name != "." && name != "..") entries.push_back({std::move(name), isDirectoryAttribute(entry->FileAttributes)});
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  return entries;
}

}  // namespace front
