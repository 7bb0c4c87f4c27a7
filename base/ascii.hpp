#pragma once
// ASCII's character classes and case, as every grammar of the server needs
// them. Bytes of 0x80 and above belong to no class and have no case.

#include <string>
#include <string_view>

namespace base {

constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool isAlpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool isAlnum(unsigned char c) { return isDigit(c) || isAlpha(c); }

// The value of a hexadecimal digit of either case, or -1.
constexpr int hexValue(unsigned char c) {
  if (isDigit(c)) return c - '0';
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}
constexpr bool isHexDigit(unsigned char c) { return hexValue(c) >= 0; }

// Space and horizontal tab: the blanks of HTTP's fields.
constexpr bool isBlank(unsigned char c) { return c == ' ' || c == '\t'; }
// The blanks and CR and LF: JSON's white space.
constexpr bool isWhiteSpace(unsigned char c) { return isBlank(c) || c == '\r' || c == '\n'; }

constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// Equal with the letters A to Z and a to z folded to one case, nothing else.
constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

}  // namespace base
