#include "front/multipart.hpp"

#include <algorithm>

#include "front/random_bytes.hpp"

namespace front {
namespace {

constexpr std::string_view firstDelimiter = "--";
constexpr std::string_view laterDelimiter = "\r\n--";
constexpr std::string_view rangeField = "\r\nContent-Range: ";
constexpr std::string_view typeField = "\r\nContent-Type: ";
constexpr std::string_view headEnd = "\r\n\r\n";
constexpr std::string_view closingStart = "\r\n--";
constexpr std::string_view closingEnd = "--\r\n";

}  // namespace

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

MultipartBody::MultipartBody(std::string boundary, std::span<const ByteRange> ranges,
                             std::uint64_t size, std::string_view contentType)
    : boundary_(std::move(boundary)), ranges_(ranges), size_(size), contentType_(contentType) {
  // Each head is made here once only to be measured, so that its length
  // cannot part from what is sent.
  std::string head;
  for (std::size_t i = 0; i < ranges_.size(); ++i) {
    head.clear();
    appendPartHead(head, i);
    length_ += head.size() + ranges_[i].length;
  }
  length_ += closingStart.size() + boundary_.size() + closingEnd.size();
}

std::string MultipartBody::contentType() const { return "multipart/byteranges; boundary=" + boundary_; }

void MultipartBody::appendPartHead(std::string& out, std::size_t part) const {
  out += part == 0 ? firstDelimiter : laterDelimiter;
  out += boundary_;
  out += rangeField;
  appendContentRange(out, ranges_[part], size_);
  out += typeField;
  out += contentType_;
  out += headEnd;
}

std::error_code MultipartBody::appendNext(std::string& out, const ReadAt& read) {
  const std::size_t start = out.size();
  while (!complete_ && out.size() - start < pieceSize) {
    if (part_ == ranges_.size()) {
      out += closingStart;
      out += boundary_;
      out += closingEnd;
      complete_ = true;
      break;
    }
    if (!headOut_) {
      appendPartHead(out, part_);
      headOut_ = true;
      continue;
    }
    const ByteRange& range = ranges_[part_];
    std::size_t room = pieceSize - (out.size() - start);
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(range.length - partBytesOut_, room));
    std::size_t at = out.size();
    out.resize(at + want);
    std::size_t got = read(out.data() + at, want, range.start + partBytesOut_);
    if (got < want) {
      out.resize(at + got);
      return std::make_error_code(std::errc::io_error);  // the file shrank
    }
    partBytesOut_ += want;
    if (partBytesOut_ == range.length) {
      ++part_;
      headOut_ = false;
      partBytesOut_ = 0;
    }
  }
  return {};
}

}  // namespace front
