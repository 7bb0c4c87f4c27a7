#pragma once
// A cursor over one JSON value whose syntax the scanner has already accepted,
// so it checks nothing and never fails. Skipping counts brackets instead of
// recursing, which keeps deep values off the stack.

#include <cstddef>
#include <string_view>

namespace channel {

class JsonValueReader {
 public:
  explicit JsonValueReader(std::string_view value) : text_(value) {}

  // The first byte of what comes next, white space passed over.
  char peek() {
    skipSpace();
    return text_[pos_];
  }
  // Passes the next byte, which peek() has shown to be punctuation.
  void advance() { ++pos_; }
  // Whether the container being read has another member or element after a ",".
  bool nextInContainer() {
    if (peek() != ',') {
      ++pos_;  // the closing bracket
      return false;
    }
    ++pos_;
    return true;
  }
  // Whether a container that was just opened holds nothing ("{}" or "[]").
  bool emptyContainer() {
    const char c = peek();
    if (c != '}' && c != ']') return false;
    ++pos_;
    return true;
  }

  // At a string: its raw content between the quotation marks.
  std::string_view stringContent();
  // At a number: its text.
  std::string_view number();
  void skipValue();

 private:
  void skipSpace();
  void skipScalar();

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace channel
