#include "channel/json_value_reader.hpp"

#include "channel/json_byte_runs.hpp"

namespace channel {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes that numbers and the literals true, false and null are made of.
bool isScalarByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '+' || c == '.' ||
         c == 'E';
}

}  // namespace

void JsonValueReader::skipSpace() {
  while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
}

std::string_view JsonValueReader::stringContent() {
  const std::size_t start = pos_ + 1;
  // In a validated string the run stops only at a backslash or the closing
  // quotation mark. Passing both bytes of an escape keeps an escaped quotation
  // mark or backslash from stopping it; the hex digits of "\u" never do.
  std::size_t i = skipPlainStringBytes(text_, start);
  while (text_[i] == '\\') i = skipPlainStringBytes(text_, i + 2);
  pos_ = i + 1;
  return text_.substr(start, i - start);
}

std::string_view JsonValueReader::number() {
  const std::size_t start = pos_;
  skipScalar();
  return text_.substr(start, pos_ - start);
}

void JsonValueReader::skipScalar() {
  while (pos_ < text_.size() && isScalarByte(text_[pos_])) ++pos_;
}

void JsonValueReader::skipValue() {
  std::size_t depth = 0;
  do {
    const char c = peek();
    if (c == '"') {
      stringContent();
    } else if (c == '{' || c == '[') {
      ++depth;
      ++pos_;
    } else if (c == '}' || c == ']') {
      --depth;
      ++pos_;
    } else if (c == ',' || c == ':') {
      ++pos_;
    } else {
      skipScalar();
    }
  } while (depth > 0);
}

}  // namespace channel
