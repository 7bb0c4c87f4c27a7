#include "json/json_strings.hpp"

#include "json/json_byte_runs.hpp"

namespace json {

namespace {

bool inRange(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

unsigned hexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

// The four hex digits after "\u" at `at`.
char32_t hexEscape(std::string_view content, std::size_t at) {
  char32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k) value = value * 16 + hexValue(content[at + k]);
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
      appendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      return 12;
    }
  }
  if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
    appendReplacement(out);
  } else {
    appendCodePoint(out, unit);
  }
  return 6;
}

}  // namespace

std::size_t wellFormedLength(std::string_view bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  if (n == 0) return 0;
  const unsigned char lead = b[0];
  if (lead < 0x80) return 1;
  // The second byte's range depends on the lead; it rules out overlong forms,
  // encoded surrogates and code points above U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  std::size_t length = 0;
  if (inRange(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (inRange(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (inRange(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (n < length || !inRange(b[1], low, high)) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (!inRange(b[k], 0x80, 0xBF)) return 0;
  }
  return length;
}

void appendCodePoint(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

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
      const std::size_t length = wellFormedLength(content.substr(run));
      if (length == 0) break;
      run += length;
    }
    out.append(content, i, run - i);
    i = run;
    if (i == content.size()) break;
    if (content[i] == '\\') {
      i += appendEscape(out, content, i);
    } else {
      appendReplacement(out);  // a byte outside any well-formed character
      ++i;
    }
  }
}

}  // namespace json
