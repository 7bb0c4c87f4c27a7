// The three message decodes. The scanner validates the whole first value
// before anything is taken, so a syntax failure never leaves a partial
// result; then one pass applies the members that fit, in order.

#include <optional>
#include <string>
#include <string_view>

#include "channel/json.hpp"
#include "channel/json_number.hpp"
#include "channel/json_scanner.hpp"
#include "channel/json_strings.hpp"
#include "channel/json_value_reader.hpp"

namespace channel {

namespace {

// The payload up to the end of its first value, when that value's syntax holds.
std::optional<std::string_view> firstValue(std::string_view payload) {
  JsonScanner scanner;
  JsonScanner::Result result = scanner.scan(payload);
  if (result == JsonScanner::Result::needMore) result = scanner.finish(payload);
  if (result != JsonScanner::Result::complete) return std::nullopt;
  return payload.substr(0, scanner.valueEnd());
}

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::string_view kelvinSign = "\xE2\x84\xAA";  // U+212A

// Whether an unescaped key names a field: ASCII letters in either case, and
// for "ItemKey" the Kelvin sign standing in for its K.
bool keyMatches(std::string_view key, std::string_view field) {
  const bool kelvinMayStandForK = field == "ItemKey";
  std::size_t k = 0;
  for (const char want : field) {
    if (kelvinMayStandForK && want == 'K' && key.substr(k).starts_with(kelvinSign)) {
      k += kelvinSign.size();
      continue;
    }
    if (k == key.size() || foldAscii(key[k]) != foldAscii(want)) return false;
    ++k;
  }
  return k == key.size();
}

// Reads object keys; a key with escapes is unescaped into one reused buffer.
class KeyReader {
 public:
  bool matches(std::string_view content, std::string_view field) {
    if (content.find('\\') == std::string_view::npos) return keyMatches(content, field);
    if (!unescaped_) {
      buffer_.clear();
      appendUnescaped(buffer_, content);
      unescaped_ = true;
    }
    return keyMatches(buffer_, field);
  }
  void next() { unescaped_ = false; }

 private:
  std::string buffer_;
  bool unescaped_ = false;
};

// Status that keeps the first type failure while the rest is applied.
struct Outcome {
  DecodeStatus status = DecodeStatus::ok;
  void typeFailure() { status = DecodeStatus::typeFailure; }
};

// A value meant as text: a string gives its raw content; null gives nothing
// and leaves the field; any other type is passed over as a type failure.
std::optional<std::string_view> textContent(JsonValueReader& reader, Outcome& outcome) {
  const char c = reader.peek();
  if (c == '"') return reader.stringContent();
  reader.skipValue();
  if (c != 'n') outcome.typeFailure();
  return std::nullopt;
}

void applyWeight(JsonValueReader& reader, float& weight, Outcome& outcome) {
  const char c = reader.peek();
  if (c == '-' || (c >= '0' && c <= '9')) {
    const std::optional<float> value = floatFromJsonNumber(reader.number());
    if (value) {
      weight = *value;
    } else {
      outcome.typeFailure();  // would round to infinity
    }
    return;
  }
  reader.skipValue();
  if (c != 'n') outcome.typeFailure();
}

// Walks an object's members (the reader is at "{"), handing each value to
// `apply(key, reader)` first; members it does not take are skipped.
template <typename Apply>
void forEachMember(JsonValueReader& reader, Apply apply) {
  reader.advance();
  if (reader.emptyContainer()) return;
  KeyReader keys;
  do {
    reader.peek();
    const std::string_view key = reader.stringContent();
    reader.peek();
    reader.advance();  // the colon
    keys.next();
    if (!apply(keys, key)) reader.skipValue();
  } while (reader.nextInContainer());
}

// A menu or name message: one text field, as an object.
DecodeStatus decodeTextRecord(std::string_view payload, std::string_view field,
                              std::optional<std::string>& text) {
  const std::optional<std::string_view> value = firstValue(payload);
  if (!value) return DecodeStatus::syntaxFailure;
  JsonValueReader reader(*value);
  const char c = reader.peek();
  if (c == 'n') return DecodeStatus::ok;
  if (c != '{') return DecodeStatus::typeFailure;
  Outcome outcome;
  forEachMember(reader, [&](KeyReader& keys, std::string_view key) {
    if (!keys.matches(key, field)) return false;
    if (const auto content = textContent(reader, outcome)) {
      text.emplace();
      appendUnescaped(*text, *content);
    }
    return true;
  });
  return outcome.status;
}

// An element of a meal list, at "{".
Item decodeItem(JsonValueReader& reader, Outcome& outcome) {
  Item item;
  forEachMember(reader, [&](KeyReader& keys, std::string_view key) {
    if (keys.matches(key, "ItemKey")) {
      if (const auto content = textContent(reader, outcome)) {
        item.ItemKey.clear();
        appendUnescaped(item.ItemKey, *content);
      }
    } else if (keys.matches(key, "GmWt_1")) {
      applyWeight(reader, item.GmWt_1, outcome);
    } else {
      return false;
    }
    return true;
  });
  return item;
}

}  // namespace

DecodedMenu decodeMenu(std::string_view payload) {
  DecodedMenu decoded;
  decoded.status = decodeTextRecord(payload, "Menu", decoded.Menu);
  if (decoded.status == DecodeStatus::syntaxFailure) decoded.Menu.reset();
  return decoded;
}

DecodedName decodeName(std::string_view payload) {
  DecodedName decoded;
  decoded.status = decodeTextRecord(payload, "Greeting", decoded.Greeting);
  if (decoded.status == DecodeStatus::syntaxFailure) decoded.Greeting.reset();
  return decoded;
}

DecodedMealList decodeMealList(std::string_view payload) {
  DecodedMealList decoded;
  const std::optional<std::string_view> value = firstValue(payload);
  if (!value) {
    decoded.status = DecodeStatus::syntaxFailure;
    return decoded;
  }
  JsonValueReader reader(*value);
  const char c = reader.peek();
  if (c == 'n') return decoded;
  if (c != '[') {
    decoded.status = DecodeStatus::typeFailure;
    return decoded;
  }
  Outcome outcome;
  reader.advance();
  if (!reader.emptyContainer()) {
    do {
      const char element = reader.peek();
      if (element == '{') {
        decoded.items.push_back(decodeItem(reader, outcome));
        continue;
      }
      // null is an Item of zero values; a wrong type leaves its Item at them.
      if (element != 'n') outcome.typeFailure();
      reader.skipValue();
      decoded.items.emplace_back();
    } while (reader.nextInContainer());
  }
  decoded.status = outcome.status;
  return decoded;
}

}  // namespace channel
