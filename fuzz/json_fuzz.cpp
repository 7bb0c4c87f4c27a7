// The three message decodes, the streaming scanner and the reply encoding from
// arbitrary bytes. Beyond "no crash, no sanitizer report":
// - the decodes agree on syntax failures, give nothing after one, give only
//   well-formed UTF-8 and finite weights, and ignore what follows the value;
// - the decodes, which check the grammar as they read, fail on syntax exactly
//   when the streaming scanner does, and the scanner fed the input in pieces
//   ends the first value where one scan of the whole input does;
// - a reply is well-formed UTF-8 on one line, decodes as a meal list to a type
//   failure (or to the empty list), and gives each text back, repaired.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "json/json_encode.hpp"
#include "json/json_scanner.hpp"
#include "plans/plan_messages.hpp"

namespace {

using fuzz_support::require;
using plans::DecodeStatus;

// Length of the well-formed UTF-8 character at the start of `s`, or 0. Written
// by code point value, apart from the decoder's own table of byte ranges.
std::size_t characterLength(std::string_view s) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    least = 0x10000;
  } else {
    return 0;
  }
  char32_t value = lead & (0x7F >> length);
  if (s.size() < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(k) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

bool wellFormed(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t length = characterLength(s.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Each byte outside a well-formed character becomes U+FFFD.
std::string repaired(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t length = characterLength(s.substr(i));
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, length));
      i += length;
    }
  }
  return out;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameMeals(const plans::DecodedMealList& a, const plans::DecodedMealList& b) {
  if (a.status != b.status || a.items.size() != b.items.size()) return false;
  for (std::size_t k = 0; k < a.items.size(); ++k) {
    if (a.items[k].ItemKey != b.items[k].ItemKey || !sameBits(a.items[k].GmWt_1, b.items[k].GmWt_1)) {
      return false;
    }
  }
  return true;
}

// A weight text is "-" when the sign bit is set, digits without a leading
// zero, a point and two decimals.
void checkWeightText(float weight) {
  const std::string text = plans::weightText(weight);
  std::string_view rest = text;
  if (std::signbit(weight)) {
    require(rest.starts_with('-'));
    rest.remove_prefix(1);
  }
  const std::size_t point = rest.find('.');
  require(point != std::string_view::npos && point >= 1 && point + 3 == rest.size());
  require(point == 1 || rest[0] != '0');
  for (std::size_t k = 0; k < rest.size(); ++k) {
    require(k == point || (rest[k] >= '0' && rest[k] <= '9'));
  }
}

struct Scan {
  json::JsonScanner::Result result;
  std::size_t end;
};

Scan scanWhole(std::string_view input) {
  json::JsonScanner scanner;
  json::JsonScanner::Result result = scanner.scan(input);
  if (result == json::JsonScanner::Result::needMore) result = scanner.finish(input);
  return {result, scanner.valueEnd()};
}

// Fed a growing prefix, each one copied to a heap block of exactly its size so
// that a read past it, or a look back into an earlier block, is reported.
Scan scanInPieces(std::string_view input) {
  using Result = json::JsonScanner::Result;
  json::JsonScanner scanner;
  Result result = Result::needMore;
  std::uint32_t random = static_cast<std::uint32_t>(input.size()) * 2654435761u + 1;
  const std::size_t longestPiece = std::max<std::size_t>(16, input.size() / 32);
  std::size_t held = 0;
  while (held < input.size() && result == Result::needMore) {
    random ^= random << 13, random ^= random >> 17, random ^= random << 5;
    held = std::min(input.size(), held + 1 + random % longestPiece);
    const auto block = std::make_unique<char[]>(held);
    std::memcpy(block.get(), input.data(), held);
    result = scanner.scan(std::string_view(block.get(), held));
  }
  if (result == Result::needMore) result = scanner.finish(input);
  return {result, scanner.valueEnd()};
}

void checkDecodes(std::string_view input) {
  const plans::DecodedMenu menu = plans::decodeMenu(input);
  const plans::DecodedName name = plans::decodeName(input);
  const plans::DecodedMealList meals = plans::decodeMealList(input);

  const bool syntaxFailure = menu.status == DecodeStatus::syntaxFailure;
  require((name.status == DecodeStatus::syntaxFailure) == syntaxFailure);
  require((meals.status == DecodeStatus::syntaxFailure) == syntaxFailure);
  if (syntaxFailure) require(!menu.Menu && !name.Greeting && meals.items.empty());

  if (menu.Menu) require(wellFormed(*menu.Menu));
  if (name.Greeting) require(wellFormed(*name.Greeting));
  for (const plans::Item& item : meals.items) {
    require(wellFormed(item.ItemKey));
    require(std::isfinite(item.GmWt_1));
    checkWeightText(item.GmWt_1);
  }

  const Scan whole = scanWhole(input);
  const Scan pieces = scanInPieces(input);
  require(pieces.result == whole.result);
  require((whole.result == json::JsonScanner::Result::complete) == !syntaxFailure);
  if (syntaxFailure) return;
  require(pieces.end == whole.end && whole.end <= input.size());

  // Nothing after the end of the value counts.
  const std::string_view value = input.substr(0, whole.end);
  const plans::DecodedMenu menuAlone = plans::decodeMenu(value);
  const plans::DecodedName nameAlone = plans::decodeName(value);
  require(menuAlone.status == menu.status && menuAlone.Menu == menu.Menu);
  require(nameAlone.status == name.status && nameAlone.Greeting == name.Greeting);
  require(sameMeals(plans::decodeMealList(value), meals));
}

// One line per field of the input after its first byte, which is the separator.
plans::LineList linesOf(std::string_view input) {
  plans::LineList lines;
  if (input.size() < 2) return lines;
  const char separator = input[0];
  std::string_view rest = input.substr(1);
  while (true) {
    const std::size_t at = rest.find(separator);
    lines.emplace_back(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
  return lines;
}

void checkEncode(std::string_view input) {
  const plans::LineList lines = linesOf(input);
  const std::string reply = json::encodeLineList(lines);

  require(wellFormed(reply));
  require(reply.size() >= 3 && reply.ends_with("]\n"));
  const std::string_view body = std::string_view(reply).substr(0, reply.size() - 1);
  for (const char c : body) require(static_cast<unsigned char>(c) >= 0x20 && c != '<' && c != '>' && c != '&');
  require(body.find("\xE2\x80\xA8") == std::string_view::npos);
  require(body.find("\xE2\x80\xA9") == std::string_view::npos);

  const plans::DecodedMealList meals = plans::decodeMealList(reply);
  if (lines.empty()) {
    require(meals.status == DecodeStatus::ok && meals.items.empty());
  } else {
    require(meals.status == DecodeStatus::typeFailure && meals.items.size() == lines.size());
    for (const plans::Item& item : meals.items) {
      require(item.ItemKey.empty() && sameBits(item.GmWt_1, 0.0f));
    }
  }

  // Each string of a one-text reply, read back as a name, gives the text repaired.
  for (const std::string& line : lines) {
    const std::string one = json::encodeLineList({line});
    const std::string_view string = std::string_view(one).substr(1, one.size() - 3);
    const plans::DecodedName name = plans::decodeName("{\"Greeting\":" + std::string(string) + "}");
    require(name.status == DecodeStatus::ok && name.Greeting == repaired(line));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkDecodes(input);
  checkEncode(input);
  return 0;
}
