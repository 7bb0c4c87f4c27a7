#include "front/multipart.hpp"

#include "front/random_bytes.hpp"

namespace front {

std::string newBoundary() {
  unsigned char bytes[30];
  fillRandomBytes(bytes, sizeof bytes);
  static constexpr char digits[] = "0123456789abcdef";
  std::string boundary;
  boundary.reserve(2 * sizeof bytes);
  for (unsigned char b : bytes) {
    boundary += digits[b >> 4];
    boundary += digits[b & 0x0F];
  }
  return boundary;
}

MultipartBody::MultipartBody(std::string boundary, const std::vector<ByteRange>& ranges,
                             std::uint64_t size, std::string_view contentType)
    : boundary_(std::move(boundary)) {
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const ByteRange& r = ranges[i];
    offsets_.push_back(heads_.size());
    heads_ += i == 0 ? "--" : "\r\n--";
    heads_ += boundary_;
    heads_ += "\r\nContent-Range: bytes ";
    heads_ += std::to_string(r.start) + "-" + std::to_string(r.start + r.length - 1) + "/" +
              std::to_string(size);
    heads_ += "\r\nContent-Type: ";
    heads_ += contentType;
    heads_ += "\r\n\r\n";
    length_ += r.length;
  }
  offsets_.push_back(heads_.size());
  heads_ += "\r\n--";
  heads_ += boundary_;
  heads_ += "--\r\n";
  length_ += heads_.size();
}

std::string MultipartBody::contentType() const { return "multipart/byteranges; boundary=" + boundary_; }

std::string_view MultipartBody::partHead(std::size_t i) const {
  return std::string_view(heads_).substr(offsets_[i], offsets_[i + 1] - offsets_[i]);
}

std::string_view MultipartBody::closing() const { return std::string_view(heads_).substr(offsets_.back()); }

}  // namespace front
