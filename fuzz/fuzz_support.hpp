#pragma once
// What the fuzz targets share: a failed property ends the run like a crash,
// and the cut points of a paced peer drawn from a seed in the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace fuzz_support {

inline void require(bool condition) {
  if (!condition) std::abort();
}

// The first four bytes, as the seed of randomCuts.
inline std::uint32_t seedOf(const std::uint8_t* data) {
  return data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
}

// Offsets into `size` bytes, often one byte apart.
inline std::vector<std::size_t> randomCuts(std::uint32_t seed, std::size_t size) {
  std::vector<std::size_t> cuts;
  std::size_t at = 0;
  while (size > 0) {
    seed = seed * 1103515245u + 12345u;
    std::size_t step = 1 + (seed >> 16) % (seed & 1 ? 3 : 64);
    at += step;
    if (at >= size) break;
    cuts.push_back(at);
  }
  return cuts;
}

}  // namespace fuzz_support
