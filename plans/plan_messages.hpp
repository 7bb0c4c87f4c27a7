#pragma once
// The plan messages: the records both plan channels receive, what one decode
// of a message gives, and the weight text of an item. Pure functions: no
// state, no I/O.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plans {

// The menu message: `Menu` is the menu type, which the plan store compares with "n".
struct Menutype {
  std::string Menu;
};

// The name message: `Greeting` is the plan name.
struct Mess {
  std::string Greeting;
};

// One item of a meal: its key and its weight.
struct Item {
  std::string ItemKey;
  float GmWt_1 = 0.0f;
};

using MealList = std::vector<Item>;
using LineList = std::vector<std::string>;

enum class DecodeStatus {
  ok,
  syntaxFailure,  // nothing was taken from the value
  typeFailure,    // the members that fit were taken
};

struct DecodedMenu {
  DecodeStatus status = DecodeStatus::ok;
  std::optional<std::string> Menu;  // given, or not given
};

struct DecodedName {
  DecodeStatus status = DecodeStatus::ok;
  std::optional<std::string> Greeting;
};

struct DecodedMealList {
  DecodeStatus status = DecodeStatus::ok;
  MealList items;
};

// A given field replaces the record's; one not given leaves it.
inline void mergeInto(Mess& record, DecodedName decoded) {
  if (decoded.Greeting) record.Greeting = std::move(*decoded.Greeting);
}

// Each reads the first JSON value of the payload; bytes after it are ignored.
DecodedMenu decodeMenu(std::string_view payload);
DecodedName decodeName(std::string_view payload);
DecodedMealList decodeMealList(std::string_view payload);

// Takes the items of a meal list one at a time, in list order.
class ItemSink {
 public:
  // False stops the decode there: the caller wants no more items.
  virtual bool item(const Item& item) = 0;

 protected:
  ~ItemSink() = default;
};

// decodeMealList without a list: each item goes to `sink` as soon as it is
// read, so a long list costs no more than its longest item. After a syntax
// failure the items handed over already must be dropped by the caller; after
// the sink stopped it, the rest of the list is neither read nor checked.
DecodeStatus decodeMealList(std::string_view payload, ItemSink& sink);

// The weight with two decimals, from the float's exact value, half to even.
std::string weightText(float weight);
// The longest weight text: a sign, 39 digits, the point and two decimals.
inline constexpr std::size_t maxWeightTextBytes = 43;
// The same into `out`, which has room for maxWeightTextBytes; gives its length.
std::size_t writeWeightText(float weight, char* out);

}  // namespace plans
