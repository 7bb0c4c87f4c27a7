#pragma once
// The bytes of heap in use by the whole process, from the sanitizer's
// allocator when there is one, else from the C library's.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();  // the sanitizer runtime's
#else
#include <malloc.h>
#endif

namespace testing_support {

inline std::size_t heapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;  // blocks in the heap and blocks mapped on their own
#endif
}

}  // namespace testing_support
