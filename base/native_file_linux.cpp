/*
 * Repeats pread until the buffer is full or the file ends, since one call may return fewer bytes
 * than asked for.
 */
#include <cerrno>

#include <unistd.h>

#include "base/native_file.hpp"

namespace base {

std::error_code readAt(NativeFile file, std::uint64_t offset, char* out, std::size_t length, std::size_t& got) {
  got = 0;
  while (got < length) {
    ssize_t n = ::pread(file, out + got, length - got, static_cast<off_t>(offset + got));
    if (n == 0) break;
    if (n < 0) {
      // A signal came before any byte was read; the same read is tried again.
      if (errno == EINTR) continue;
      return std::error_code(errno, std::system_category());
    }
    got += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace base
