#pragma once
// The multipart/byteranges body of an answer with several ranges. Its exact
// length is worked out from the ranges alone; the body is then made piece
// by piece as it is sent, each part's head when that part comes, so a
// request for many small ranges costs no memory per part.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "front/byte_ranges.hpp"

namespace front {

// 60 lower-case hexadecimal digits from 30 random bytes.
std::string newBoundary();

class MultipartBody {
 public:
  // Reads up to `length` bytes at `offset` of the file into `out`; gives
  // how many it read.
  using ReadAt = std::function<std::size_t(char* out, std::size_t length, std::uint64_t offset)>;

  // A piece is cut once it holds this many bytes.
  static constexpr std::size_t pieceSize = 16 * 1024;

  // `ranges` must outlive the body.
  MultipartBody(std::string boundary, std::span<const ByteRange> ranges, std::uint64_t size,
                std::string_view contentType);

  std::string contentType() const;  // "multipart/byteranges; boundary=..."
  std::uint64_t length() const { return length_; }

  // Appends the next piece of the body to `out`, reading the ranges' bytes
  // through `read`; appends nothing once the body is complete. A file that
  // gives fewer bytes than its ranges hold is an error.
  std::error_code appendNext(std::string& out, const ReadAt& read);

 private:
  void appendPartHead(std::string& out, std::size_t part) const;

  std::string boundary_;
  std::span<const ByteRange> ranges_;
  std::uint64_t size_;
  std::string contentType_;
  std::uint64_t length_ = 0;

  // Where sending stands: the part, whether its head is out, its bytes out.
  std::size_t part_ = 0;
  bool headOut_ = false;
  std::uint64_t partBytesOut_ = 0;
  bool complete_ = false;
};

}  // namespace front
