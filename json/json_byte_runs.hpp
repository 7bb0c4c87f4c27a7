#pragma once
// Finds the end of a run of ordinary string bytes eight at a time: strings
// are most of a message, and a byte-wise loop over them is most of the cost.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace json {

namespace byte_runs {

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t highs = 0x8080808080808080;

// memcpy: the bytes need not be aligned for a 64-bit load.
inline std::uint64_t load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// These set the high bit of each byte that passes the test, and may also set it
// in bytes above one that does (a borrow only moves upwards), so the lowest
// flagged byte is always a true one.
inline std::uint64_t byteBelow(std::uint64_t word, unsigned char limit) {  // limit <= 0x80
  return (word - ones * limit) & ~word & highs;
}
inline std::uint64_t byteEqual(std::uint64_t word, unsigned char c) {
  return byteBelow(word ^ (ones * c), 1);
}

inline std::uint64_t stringStops(std::uint64_t word) {
  return byteEqual(word, '"') | byteEqual(word, '\\') | byteBelow(word, 0x20);
}
inline bool isStringStop(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// Offset of the first byte at or after `from` that passes the tests, or the
// size of `text`. The last bytes that fill no word are looked at one by one.
template <typename WordTest, typename ByteTest>
std::size_t firstStop(std::string_view text, std::size_t from, WordTest wordTest, ByteTest byteTest) {
  while (from + 8 <= text.size()) {
    const std::uint64_t flags = wordTest(load(text.data() + from));
    if (flags != 0) {
      // On a little-endian machine the lowest byte of the word comes first.
      if constexpr (std::endian::native == std::endian::little) {
        return from + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
      }
      break;
    }
    from += 8;
  }
  while (from < text.size() && !byteTest(static_cast<unsigned char>(text[from]))) ++from;
  return from;
}

}  // namespace byte_runs

// Offset of the first quotation mark, backslash or byte below U+0020 at or
// after `from`, or text.size() when there is none.
inline std::size_t skipPlainStringBytes(std::string_view text, std::size_t from) {
  using namespace byte_runs;
  return firstStop(
      text, from, [](std::uint64_t word) { return stringStops(word); },
      [](unsigned char c) { return isStringStop(c); });
}

// Like skipPlainStringBytes, also stopping at any byte of 0x80 and above.
inline std::size_t skipAsciiStringBytes(std::string_view text, std::size_t from) {
  using namespace byte_runs;
  return firstStop(
      text, from, [](std::uint64_t word) { return (word & highs) | stringStops(word); },
      [](unsigned char c) { return c >= 0x80 || isStringStop(c); });
}

}  // namespace json
