#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "front/file_system.hpp"
#include "front/request_to_file.hpp"

namespace front {
namespace {

std::error_code lastError() { return {errno, std::system_category()}; }

// The system reads a path only up to its first NUL, so a name holding one
// would name another file (a decoded "%00" would cut "/..%00/x" to ".."). It
// is refused as the system refuses any other invalid name.
bool holdsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

int openReadOnly(const std::string& path) {
  if (holdsNul(path)) {
    errno = EINVAL;
    return -1;
  }
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

int statPath(const std::string& path, struct stat& st) {
  if (holdsNul(path)) {
    errno = EINVAL;
    return -1;
  }
  return ::stat(path.c_str(), &st);
}

FileInfo infoOf(const struct stat& st) {
  return {S_ISDIR(st.st_mode), static_cast<std::uint64_t>(st.st_size),
          {static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec)}};
}

// Walks the leading parts of the file name: one that is a file means the
// path runs through a file. The last part is left out: that the file itself
// exists says nothing of why it did not open (out of descriptors, say).
bool runsThroughFile(std::string_view root, std::string_view fileName) {
  for (std::size_t slash = fileName.find('/', 1); slash != std::string_view::npos;
       slash = fileName.find('/', slash + 1)) {
    std::string part = filePathOf(root, fileName.substr(0, slash));
    struct stat st;
    if (statPath(part, st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return true;
  }
  return false;
}

}  // namespace

FileFailure classifyFileError(std::error_code error) {
  if (error.category() != std::system_category()) return FileFailure::other;
  switch (error.value()) {
    case ENOENT:
    case ENOTDIR:
      return FileFailure::notFound;
    case EACCES:
    case EPERM:
      return FileFailure::denied;
    default:
      return FileFailure::other;
  }
}

void OpenFile::close() {
  if (open_) ::close(handle_);
  open_ = false;
}

base::Result<OpenedFile> openFile(std::string_view root, std::string_view fileName) {
  std::string path = filePathOf(root, fileName);
  int fd = openReadOnly(path);
  if (fd < 0) {
    std::error_code error = lastError();
    if (classifyFileError(error) == FileFailure::other && fileName != "/" && runsThroughFile(root, fileName))
      return std::error_code(ENOENT, std::system_category());
    return error;
  }
  OpenFile file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return lastError();
  return OpenedFile{std::move(file), infoOf(st)};
}

// Searchable it is, as its index page opened; a read-only open asks for read
// permission besides, and nothing else that the page's open did not meet.
bool directoryOpens(std::string_view root, std::string_view fileName) {
  std::string path = filePathOf(root, fileName);
  return !holdsNul(path) && ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

base::Result<std::vector<DirectoryEntry>> readDirectory(const OpenFile& directory) {
  // fdopendir takes the descriptor over; give it a copy of ours.
  int fd = ::dup(directory.native());
  if (fd < 0) return lastError();
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    std::error_code error = lastError();
    ::close(fd);
    return error;
  }
  ::rewinddir(dir);
  std::vector<DirectoryEntry> entries;
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isDirectory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      isDirectory = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({std::string(name), isDirectory});
  }
  std::error_code error = lastError();
  ::closedir(dir);
  if (error) return error;
  return entries;
}

}  // namespace front
