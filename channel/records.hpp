#pragma once
// The message records of both plan channels and what one decode gives.

#include <optional>
#include <string>
#include <vector>

namespace channel {

struct Menutype {
  std::string Menu;
};

struct Mess {
  std::string Greeting;
};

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

}  // namespace channel
