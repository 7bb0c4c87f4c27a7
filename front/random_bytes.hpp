#pragma once
// Bytes from the system's random source.

#include <cstddef>

namespace front {

void fillRandomBytes(unsigned char* out, std::size_t n);

}  // namespace front
