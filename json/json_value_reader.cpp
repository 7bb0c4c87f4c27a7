#include "json/json_value_reader.hpp"

#include "base/ascii.hpp"
#include "json/json_byte_runs.hpp"
#include "json/json_scanner.hpp"

namespace json {

namespace {

constexpr std::size_t none = std::string_view::npos;

// Length of the escape whose backslash is at `at`, or 0 when it is none of JSON's.
std::size_t escapeLength(std::string_view text, std::size_t at) {
  if (at + 1 == text.size()) return 0;
  switch (text[at + 1]) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return 2;
    case 'u':
      if (text.size() - at < 6) return 0;
      for (std::size_t k = 2; k < 6; ++k) {
        if (!base::isHexDigit(text[at + k])) return 0;
      }
      return 6;
    default:
      return 0;
  }
}

// Offset just past the run of digits at `at`, or `none` when there is no digit.
std::size_t digitsEnd(std::string_view text, std::size_t at) {
  std::size_t i = at;
  while (i < text.size() && base::isDigit(text[i])) ++i;
  return i == at ? none : i;
}

}  // namespace

std::string_view JsonValueReader::string() {
  const std::size_t start = pos_ + 1;
  // The run of plain bytes stops at a backslash, the closing quotation mark or
  // a raw control character; each escape is checked and passed whole.
  std::size_t i = start;
  while (true) {
    i = skipPlainStringBytes(text_, i);
    if (i == text_.size() || text_[i] != '\\') break;
    const std::size_t length = escapeLength(text_, i);
    if (length == 0) break;
    i += length;
  }
  if (i == text_.size() || text_[i] != '"') {
    fail();
    return {};
  }
  pos_ = i + 1;
  return text_.substr(start, i - start);
}

std::string_view JsonValueReader::number() {
  const std::size_t start = pos_;
  std::size_t i = text_[start] == '-' ? start + 1 : start;
  if (i < text_.size() && text_[i] == '0') {
    ++i;  // no digit may follow a leading zero: what follows ends the number
  } else {
    i = digitsEnd(text_, i);
  }
  if (i != none && i < text_.size() && text_[i] == '.') i = digitsEnd(text_, i + 1);
  if (i != none && i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
    ++i;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
    i = digitsEnd(text_, i);
  }
  if (i == none) {
    fail();
    return {};
  }
  pos_ = i;
  return text_.substr(start, i - start);
}

void JsonValueReader::skipValue() {
  if (failed_) return;
  const std::string_view rest = text_.substr(pos_);
  JsonScanner scanner(depth_);
  JsonScanner::Result result = scanner.scan(rest);
  if (result == JsonScanner::Result::needMore) result = scanner.finish(rest);
  if (result != JsonScanner::Result::complete) {
    fail();
    return;
  }
  pos_ += scanner.valueEnd();
}

}  // namespace json
