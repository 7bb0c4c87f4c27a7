// The three message decodes, and the weight text. Each reads the payload's first value in one
// pass, checking its syntax as it goes and taking the members that fit; a
// syntax failure anywhere drops everything taken, so it never leaves a
// partial result.

#include <optional>
#include <string>
#include <string_view>

#include "plans/plan_messages.hpp"

#include <charconv>

#include "base/ascii.hpp"
#include "json/json_number.hpp"
#include "json/json_strings.hpp"
#include "json/json_value_reader.hpp"

namespace plans {

using json::appendUnescaped;
using json::floatFromJsonNumber;
using json::JsonValueReader;

namespace {

constexpr std::string_view kelvinSign = "\xE2\x84\xAA";  // U+212A

// Whether an unescaped key names a field: ASCII letters in either case, and
// for "ItemKey" the Kelvin sign standing in for its K.
bool keyMatches(std::string_view key, std::string_view field) {
  if (key == field) return true;  // as the front end writes it
  const bool kelvinMayStandForK = field == "ItemKey";
  std::size_t k = 0;
  for (const char want : field) {
    if (kelvinMayStandForK && want == 'K' && key.substr(k).starts_with(kelvinSign)) {
      k += kelvinSign.size();
      continue;
    }
    if (k == key.size() || base::lowerAscii(key[k]) != base::lowerAscii(want)) return false;
    ++k;
  }
  return k == key.size();
}

// Reads object keys; a key with escapes is unescaped into one reused buffer.
class KeyReader {
 public:
  bool matches(std::string_view content, std::string_view field) {
    // A key as written matches only if it is its own unescaped text (ASCII or
    // the Kelvin sign, no backslash); only a key with escapes can match otherwise.
    if (keyMatches(content, field)) return true;
    if (content.find('\\') == std::string_view::npos) return false;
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
  if (c == '"') {
    const std::string_view content = reader.string();
    if (reader.failed()) return std::nullopt;
    return content;
  }
  reader.skipValue();
  if (c != 'n') outcome.typeFailure();
  return std::nullopt;
}

void applyWeight(JsonValueReader& reader, float& weight, Outcome& outcome) {
  const char c = reader.peek();
  if (c == '-' || (c >= '0' && c <= '9')) {
    const std::string_view number = reader.number();
    if (reader.failed()) return;
    if (!floatFromJsonNumber(number, weight)) outcome.typeFailure();  // would round to infinity
    return;
  }
  reader.skipValue();
  if (c != 'n') outcome.typeFailure();
}

// Walks an object's members (the reader is at "{"), handing each value to
// `apply(key, reader)` first; members it does not take are skipped.
template <typename Apply>
void forEachMember(JsonValueReader& reader, Apply apply) {
  if (reader.openIsEmpty()) return;
  KeyReader keys;
  do {
    const std::string_view key = reader.key();
    if (reader.failed()) return;
    keys.next();
    if (!apply(keys, key)) reader.skipValue();
  } while (reader.nextMember());
}

// A menu or name message: one text field, as an object.
DecodeStatus decodeTextRecord(std::string_view payload, std::string_view field,
                              std::optional<std::string>& text) {
  JsonValueReader reader(payload);
  Outcome outcome;
  const char c = reader.peek();
  if (c == '{') {
    forEachMember(reader, [&](KeyReader& keys, std::string_view key) {
      if (!keys.matches(key, field)) return false;
      if (const auto content = textContent(reader, outcome)) {
        text.emplace();
        appendUnescaped(*text, *content);
      }
      return true;
    });
  } else {
    reader.skipValue();
    if (c != 'n') outcome.typeFailure();
  }
  if (reader.failed()) {
    text.reset();
    return DecodeStatus::syntaxFailure;
  }
  return outcome.status;
}

// An element of a meal list, at "{", into `item`, which holds zero values.
void decodeItem(JsonValueReader& reader, Outcome& outcome, Item& item) {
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
}

// Collects the items of a meal list.
class CollectItems final : public ItemSink {
 public:
  explicit CollectItems(MealList& items) : items_(items) {}
  bool item(const Item& item) override {
    items_.push_back(item);
    return true;
  }

 private:
  MealList& items_;
};

}  // namespace

DecodedMenu decodeMenu(std::string_view payload) {
  DecodedMenu decoded;
  decoded.status = decodeTextRecord(payload, "Menu", decoded.Menu);
  return decoded;
}

DecodedName decodeName(std::string_view payload) {
  DecodedName decoded;
  decoded.status = decodeTextRecord(payload, "Greeting", decoded.Greeting);
  return decoded;
}

DecodeStatus decodeMealList(std::string_view payload, ItemSink& sink) {
  JsonValueReader reader(payload);
  Outcome outcome;
  const char c = reader.peek();
  if (c == '[') {
    if (!reader.openIsEmpty()) {
      Item item;  // one for every element, so its key's buffer is reused
      do {
        item.ItemKey.clear();
        item.GmWt_1 = 0.0f;
        // null is an Item of zero values; a wrong type leaves its Item at them.
        const char element = reader.peek();
        if (element == '{') {
          decodeItem(reader, outcome, item);
        } else {
          reader.skipValue();
          if (element != 'n') outcome.typeFailure();
        }
        if (reader.failed()) break;
        if (!sink.item(item)) return outcome.status;
      } while (reader.nextElement());
    }
  } else {
    reader.skipValue();
    if (c != 'n') outcome.typeFailure();
  }
  return reader.failed() ? DecodeStatus::syntaxFailure : outcome.status;
}

DecodedMealList decodeMealList(std::string_view payload) {
  DecodedMealList decoded;
  CollectItems collect(decoded.items);
  decoded.status = decodeMealList(payload, collect);
  if (decoded.status == DecodeStatus::syntaxFailure) decoded.items.clear();
  return decoded;
}

// The weight text: the float's exact value rounded to two decimals, half to
// even. A float widens to a double exactly, and the standard library's fixed
// formatting rounds that exact value correctly, in time that does not grow
// with the exponent.
std::size_t writeWeightText(float weight, char* out) {
  const std::to_chars_result written =
      std::to_chars(out, out + maxWeightTextBytes, static_cast<double>(weight), std::chars_format::fixed, 2);
  return static_cast<std::size_t>(written.ptr - out);
}

std::string weightText(float weight) {
  char text[maxWeightTextBytes];
  return std::string(text, writeWeightText(weight, text));
}

}  // namespace plans
