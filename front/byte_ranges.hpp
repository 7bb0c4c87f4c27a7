#pragma once
// The "Range" header of a request for bytes of a file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace front {

struct ByteRange {
  std::uint64_t start;
  std::uint64_t length;
};

enum class RangeVerdict {
  wholeFile,  // no usable range: send everything with 200
  ranges,     // send these ranges with 206
  invalid,    // 416 "invalid range"
  noOverlap,  // 416 "invalid range: failed to overlap"
};

struct RangeRequest {
  RangeVerdict verdict;
  std::vector<ByteRange> ranges;  // in request order, only for RangeVerdict::ranges
};

// `header` is the non-empty value of the "Range" field.
RangeRequest parseRangeHeader(std::string_view header, std::uint64_t size);

// Appends "bytes S-E/N", the value of a "Content-Range" field.
void appendContentRange(std::string& out, ByteRange range, std::uint64_t size);

}  // namespace front
