#pragma once
// A cursor that reads the first JSON value of a payload in one pass, checking
// each token as it takes it. Values that the caller does not take are passed
// over by a JsonScanner, which checks them too and keeps deep ones off the
// stack. After the first breach of the grammar the reader has failed for good:
// peek() gives '\0', every later read gives nothing, and the caller drops
// whatever it has taken.

#include <cstddef>
#include <string_view>

#include "base/ascii.hpp"

namespace json {

class JsonValueReader {
 public:
  explicit JsonValueReader(std::string_view payload) : text_(payload) {}

  bool failed() const { return failed_; }

  // The first byte of what comes next, white space passed over; '\0' at the
  // end of the payload or after a failure (never the start of a value).
  char peek() {
    while (pos_ < text_.size() && base::isWhiteSpace(text_[pos_])) ++pos_;
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }

  // At "{" or "[", which peek() has shown: opens it. Whether it is empty
  // ("{}" or "[]"), in which case it is closed again at once.
  bool openIsEmpty() {
    const char close = text_[pos_] == '{' ? '}' : ']';
    ++depth_;
    ++pos_;
    if (peek() != close) return false;
    ++pos_;
    --depth_;
    return true;
  }

  // After a member of an object or an element of an array: whether a ","
  // follows. Else the container must close here, and is closed. The caller
  // knows which kind it opened, so the reader keeps no record of kinds.
  bool nextMember() { return nextIn('}'); }
  bool nextElement() { return nextIn(']'); }

  // Inside an object, at a member: its key's raw content, and the colon after it.
  std::string_view key() {
    if (peek() != '"') {
      fail();
      return {};
    }
    const std::string_view content = string();
    if (peek() != ':') {
      fail();
      return {};
    }
    ++pos_;
    return content;
  }

  // At a string: its raw content between the quotation marks.
  std::string_view string();
  // At a number: its text.
  std::string_view number();
  // Any value, whatever it holds.
  void skipValue();

 private:
  void fail() {
    failed_ = true;
    pos_ = text_.size();  // nothing more to read
  }

  bool nextIn(char close) {
    const char c = peek();
    if (c == ',') {
      ++pos_;
      return true;
    }
    if (c == close) {
      ++pos_;
      --depth_;
    } else {
      fail();
    }
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;  // containers open; values skipped inside them count them
  bool failed_ = false;
};

}  // namespace json
