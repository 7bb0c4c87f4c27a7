#pragma once
// The multipart/byteranges body of an answer with several ranges. The part
// heads are made up front so the exact length is known before sending; the
// range bytes are streamed from the file between them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "front/byte_ranges.hpp"

namespace front {

// 60 lower-case hexadecimal digits from 30 random bytes.
std::string newBoundary();

class MultipartBody {
 public:
  MultipartBody(std::string boundary, const std::vector<ByteRange>& ranges, std::uint64_t size,
                std::string_view contentType);

  std::string contentType() const;  // "multipart/byteranges; boundary=..."
  std::uint64_t length() const { return length_; }

  // The delimiter and head before part i, and what closes the body.
  std::string_view partHead(std::size_t i) const;
  std::string_view closing() const;

 private:
  std::string boundary_;
  std::string heads_;                // every part head and then the closing delimiter
  std::vector<std::size_t> offsets_;  // where each part head starts; the last one the closing
  std::uint64_t length_ = 0;
};

}  // namespace front
