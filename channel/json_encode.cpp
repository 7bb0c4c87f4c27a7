// The load channel's reply: a JSON array of strings on one line, safe to embed
// in HTML and always well-formed UTF-8 whatever the plan file held.

#include <string>
#include <string_view>

#include "channel/json.hpp"
#include "channel/json_strings.hpp"

namespace channel {

namespace {

// Bytes copied as they are: printable ASCII apart from the escaped ones.
bool isPlain(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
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

void appendString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() && isPlain(static_cast<unsigned char>(text[run]))) ++run;
    out.append(text, i, run - i);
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

}  // namespace

std::string encodeLineList(const LineList& lines) {
  std::size_t size = 3;
  for (const auto& line : lines) size += line.size() + 3;
  std::string out;
  out.reserve(size);
  out += '[';
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k != 0) out += ',';
    appendString(out, lines[k]);
  }
  out += "]\n";
  return out;
}

}  // namespace channel
