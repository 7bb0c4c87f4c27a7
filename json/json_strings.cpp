#include "json/json_strings.hpp"

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "json/json_byte_runs.hpp"

namespace json {

namespace {

// The four hex digits after "\u" at `at`.
char32_t hexEscape(std::string_view content, std::size_t at) {
  char32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k) value = value * 16 + static_cast<char32_t>(base::hexValue(content[at + k]));
  return value;
}

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

char simpleEscape(char c) {
  switch (c) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return c;  // '"', '\\' and '/' stand for themselves
  }
}

// Appends the escape that starts at content[at] (a backslash); returns its length.
std::size_t appendEscape(std::string& out, std::string_view content, std::size_t at) {
  if (content[at + 1] != 'u') {
    out += simpleEscape(content[at + 1]);
    return 2;
  }
  const char32_t unit = hexEscape(content, at + 2);
  if (isHighSurrogate(unit) && content.size() >= at + 12 && content[at + 6] == '\\' &&
      content[at + 7] == 'u') {
    const char32_t low = hexEscape(content, at + 8);
    if (isLowSurrogate(low)) {
      base::appendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      return 12;
    }
  }
  if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
    base::appendReplacement(out);
  } else {
    base::appendCodePoint(out, unit);
  }
  return 6;
}

}  // namespace

void appendUnescaped(std::string& out, std::string_view content) {
  out.reserve(out.size() + content.size());  // enough unless raw bytes need repair
  std::size_t i = 0;
  while (i < content.size()) {
    // Copy the longest run of ASCII and well-formed characters in one go
    // (validated content holds no quotation mark or control byte).
    std::size_t run = i;
    while (true) {
      run = skipAsciiStringBytes(content, run);
      if (run == content.size() || content[run] == '\\') break;
      const std::size_t length = base::wellFormedLength(content.substr(run));
      if (length == 0) break;
      run += length;
    }
    out.append(content, i, run - i);
    i = run;
    if (i == content.size()) break;
    if (content[i] == '\\') {
      i += appendEscape(out, content, i);
    } else {
      base::appendReplacement(out);  // a byte outside any well-formed character
      ++i;
    }
  }
}

}  // namespace json
