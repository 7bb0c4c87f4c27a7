// What an open file does on every system; closing it is the system's part.

#include "front/file_system.hpp"

namespace front {

OpenFile::OpenFile(OpenFile&& other) noexcept : handle_(other.handle_), open_(other.open_) { other.open_ = false; }

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    open_ = other.open_;
    other.open_ = false;
  }
  return *this;
}

OpenFile::~OpenFile() { close(); }

}  // namespace front
