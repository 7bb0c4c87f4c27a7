/*
 * Checks and writes UTF-8 one sequence at a time. The lead byte fixes a sequence's length and the
 * range of its second byte, and a whole text is checked by stepping from one sequence to the next.
 */
#include "base/utf8.hpp"

namespace base {

namespace {

bool inRange(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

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
  // 0xC0 and 0xC1 are left out, as they could only encode code points below U+0080, which take one
  // byte.
  if (inRange(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (inRange(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    // ED A0 80 would be U+D800, the first surrogate.
    if (lead == 0xED) high = 0x9F;
  } else if (inRange(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length is tested first, so a sequence cut short gives 0 and b[1] is not read past the end.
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
    // U+20AC becomes E2 82 AC: 2, 2 and 0x2C are its top 4, middle 6 and low 6 bits.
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

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = wellFormedLength(bytes.substr(at));
    // Stopping here also keeps the loop from standing still on a length of 0.
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace base
