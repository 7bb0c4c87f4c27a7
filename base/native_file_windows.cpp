/*
 * Repeats ReadFile at explicit offsets until the buffer is full, the file ends or a call fails.
 */
#include <algorithm>

#include <windows.h>

#include "base/native_file.hpp"

namespace base {

// The offset travels in the OVERLAPPED record.
std::error_code readAt(NativeFile file, std::uint64_t offset, char* out, std::size_t length, std::size_t& got) {
  got = 0;
  while (got < length) {
    OVERLAPPED at{};
    std::uint64_t position = offset + got;
    // An offset of 5 GiB, 0x140000000, splits into 0x40000000 here and 1 in the high half.
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    // Capped at 1 GiB because a DWORD has 32 bits: 4 GiB would become 0.
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(length - got, 1u << 30));
    DWORD read = 0;
    if (!::ReadFile(static_cast<HANDLE>(file), out + got, want, &read, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
    }
    if (read == 0) break;
    got += read;
  }
  return {};
}

}  // namespace base
