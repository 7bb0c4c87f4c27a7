#pragma once
// What the file service needs from the operating system: read-only open with
// status, reads at an offset, and directory entries.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/native_file.hpp"
#include "base/result.hpp"
#include "front/conditional.hpp"
#include "front/listing.hpp"

namespace front {

enum class FileFailure { notFound, denied, other };

struct FileInfo {
  bool isDirectory = false;
  std::uint64_t size = 0;
  ModTime modified;
};

// An open file or directory; closed when this goes away.
class OpenFile {
 public:
  OpenFile() = default;
  explicit OpenFile(base::NativeFile handle) : handle_(handle), open_(true) {}
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  base::NativeFile native() const { return handle_; }

 private:
  void close();
  base::NativeFile handle_{};
  bool open_ = false;
};

struct OpenedFile {
  OpenFile file;
  FileInfo info;
};

// How a system error counts for the answer.
FileFailure classifyFileError(std::error_code error);

// Opens root + fileName (rooted, clean) read-only and takes its status. An
// error that is neither "not found" nor "denied" is looked at once more: when
// a directory before the last part of the path turns out to be a file, the
// error is the system's "not found".
base::Result<OpenedFile> openFile(std::string_view root, std::string_view fileName);

// Whether the directory at root + fileName, whose index page opened, would
// open as well, so that the page can be served without opening the directory.
bool directoryOpens(std::string_view root, std::string_view fileName);

// Up to `length` bytes from `offset`; fewer at the end or on error.
inline std::size_t readAt(const OpenFile& file, char* out, std::size_t length, std::uint64_t offset) {
  std::size_t got = 0;
  base::readAt(file.native(), offset, out, length, got);
  return got;
}

// Every entry but "." and "..", in the order the system gives them.
base::Result<std::vector<DirectoryEntry>> readDirectory(const OpenFile& directory);

}  // namespace front
