// The load channel's reply: a JSON array of strings on one line, safe to embed
// in HTML and always well-formed UTF-8 whatever the plan file held.

#include <array>
#include <bit>
#include <string>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "channel/json.hpp"
#include "channel/json_strings.hpp"

namespace channel {

namespace {

// Bytes copied as they are: printable ASCII apart from the escaped ones.
constexpr std::array<bool, 256> plainBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return plain;
}();

bool isPlain(unsigned char c) { return plainBytes[c]; }

// How many bytes from the start of `text` are plain. Sixteen at a time where
// the processor has SSE2 (every x86-64 has), since plain runs are the bulk.
std::size_t plainRunLength(std::string_view text) {
  std::size_t i = 0;
#ifdef __SSE2__
  // The positions of the bytes that are not plain among the 16 from `at`.
  auto escapedIn = [&text](std::size_t at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    // As signed bytes, everything below 0x20 and everything from 0x80 on is less than 0x20.
    __m128i escaped = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
    for (char c : {'"', '\\', '<', '>', '&'}) escaped = _mm_or_si128(escaped, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)));
    return static_cast<unsigned>(_mm_movemask_epi8(escaped));
  };
  if (text.size() >= 16) {
    for (; i + 16 <= text.size(); i += 16)
      if (unsigned mask = escapedIn(i); mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    // The tail as the last 16 bytes, less those looked at already.
    if (i == text.size()) return i;
    const std::size_t last = text.size() - 16;
    const unsigned mask = escapedIn(last) >> (i - last);
    return mask != 0 ? i + static_cast<std::size_t>(std::countr_zero(mask)) : text.size();
  }
#endif
  while (i < text.size() && isPlain(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

void appendEscapedAscii(std::string& out, unsigned char c) {
  static constexpr char hex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xF];
  }
}

void appendNonAscii(std::string& out, std::string_view sequence) {
  if (sequence == "\u2028") {
    out += "\\u2028";
  } else if (sequence == "\u2029") {
    out += "\\u2029";
  } else {
    out += sequence;
  }
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t run = i + plainRunLength(text.substr(i));
    out.append(text.data() + i, run - i);
    i = run;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      appendEscapedAscii(out, c);
      ++i;
      continue;
    }
    const std::size_t length = wellFormedLength(text.substr(i));
    if (length == 0) {
      out += "\\ufffd";
      ++i;
    } else {
      appendNonAscii(out, text.substr(i, length));
      i += length;
    }
  }
  out += '"';
}

std::string encodeLineList(const LineList& lines) {
  std::size_t size = 3;
  for (const auto& line : lines) size += line.size() + 3;
  std::string out;
  out.reserve(size);
  out += '[';
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k != 0) out += ',';
    appendJsonString(out, lines[k]);
  }
  out += "]\n";
  return out;
}

}  // namespace channel
