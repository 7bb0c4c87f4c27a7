#pragma once
// The buffers one connection owns across its requests.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

struct ConnectionBuffers {
  // An answer's head or held-back body may grow large; between requests an
  // idle connection keeps at most this much of either.
  static constexpr std::size_t keptAnswerBytes = 64 * 1024;

  InputBuffer input;
  std::string output;  // an answer's head being built
  std::string body;    // body bytes held back

  void shrinkBetweenRequests() {
    input.shrinkWhenSmall();
    if (output.capacity() > keptAnswerBytes) std::string().swap(output);
    if (body.capacity() > keptAnswerBytes) std::string().swap(body);
  }

  // A connection taken over keeps nothing of the server's.
  void release() {
    input.release();
    std::string().swap(output);
    std::string().swap(body);
  }
};

}  // namespace http
