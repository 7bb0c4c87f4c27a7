#pragma once
// The byte classes of JSON's grammar, shared by the scanner, the reader and
// the number conversion. Bytes of 0x80 and above belong to none of them.

namespace json {

constexpr bool isJsonSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool isHexDigit(unsigned char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace json
