#pragma once
// The system's handle of an open file, and reads at an offset of it. The
// offset travels with each read, so that answers reading one file at once
// never disturb each other.

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace base {

#ifdef _WIN32
using NativeFile = void*;
#else
using NativeFile = int;
#endif

// Reads `length` bytes at `offset` into `out`, fewer only at the end of the
// file or at an error, which it gives; `got` says how many it read.
std::error_code readAt(NativeFile file, std::uint64_t offset, char* out, std::size_t length, std::size_t& got);

}  // namespace base
