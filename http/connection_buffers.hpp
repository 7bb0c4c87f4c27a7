#pragma once
// The buffers one connection owns across its requests.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/header_fields.hpp"

namespace http {

// Bytes received from the peer and not taken yet: [start, end) of one buffer
// that grows while a head needs room and shrinks back between requests.
class InputBuffer {
 public:
  static constexpr std::size_t initialSize = 4096;

  std::string_view unread() const { return {bytes_.data() + start_, end_ - start_}; }
  bool empty() const { return start_ == end_; }
  void consume(std::size_t n) {
    start_ += n;
    if (start_ == end_) start_ = end_ = 0;
  }

  // Free room behind the unread bytes, making some if there is none: the
  // unread bytes move to the front, or the buffer doubles while it holds
  // fewer than `limit` unread bytes. Empty when there is no room within the limit.
  std::pair<char*, std::size_t> room(std::size_t limit) {
    if (end_ == bytes_.size()) {
      if (start_ > 0) {
        std::memmove(bytes_.data(), bytes_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
      } else if (bytes_.size() < limit) {
        bytes_.resize(std::min(std::max(bytes_.size() * 2, initialSize), limit));
      }
    }
    return {bytes_.data() + end_, bytes_.size() - end_};
  }
  void commit(std::size_t n) { end_ += n; }

  // Between requests a connection keeps no more than the initial buffer,
  // unless it holds more unread bytes than that.
  void shrinkWhenSmall() {
    if (bytes_.size() <= initialSize || end_ - start_ > initialSize) return;
    std::memmove(bytes_.data(), bytes_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
    std::vector<char>(bytes_.begin(), bytes_.begin() + initialSize).swap(bytes_);
  }
  void release() {
    std::vector<char>().swap(bytes_);
    start_ = end_ = 0;
  }
  std::size_t capacity() const { return bytes_.capacity(); }

 private:
  std::vector<char> bytes_ = std::vector<char>(initialSize);
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

// Body bytes held back. Growing leaves the new bytes as they are, so a file
// read straight into them is not written twice.
class HeldBytes {
 public:
  std::string_view view() const { return {bytes_.get(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  void clear() { size_ = 0; }

  void append(std::string_view more) {
    if (!more.empty()) std::memcpy(extend(more.size()), more.data(), more.size());
  }
  // `n` more bytes, counted as held and left for the caller to fill; what it
  // does not fill it gives back with truncate().
  char* extend(std::size_t n) {
    if (n > capacity_ - size_) {
      std::size_t capacity = std::max(size_ + n, capacity_ * 2);
      auto grown = std::make_unique_for_overwrite<char[]>(capacity);
      if (size_ > 0) std::memcpy(grown.get(), bytes_.get(), size_);
      bytes_ = std::move(grown);
      capacity_ = capacity;
    }
    size_ += n;
    return bytes_.get() + size_ - n;
  }
  void truncate(std::size_t size) { size_ = std::min(size, size_); }
  void release() {
    bytes_.reset();
    size_ = capacity_ = 0;
  }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

struct ConnectionBuffers {
  // An answer's head or held-back body may grow large; between requests an
  // idle connection keeps at most this much of either.
  static constexpr std::size_t keptAnswerBytes = 64 * 1024;

  InputBuffer input;
  HeaderFields fields;  // an answer's header fields
  std::string output;  // an answer's head being built
  HeldBytes body;      // body bytes held back

  void shrinkBetweenRequests() {
    input.shrinkWhenSmall();
    if (fields.capacity() > keptAnswerBytes) fields.release();
    if (output.capacity() > keptAnswerBytes) std::string().swap(output);
    if (body.capacity() > keptAnswerBytes) body.release();
  }

  // A connection taken over keeps nothing of the server's.
  void release() {
    input.release();
    fields.release();
    std::string().swap(output);
    body.release();
  }
};

}  // namespace http
