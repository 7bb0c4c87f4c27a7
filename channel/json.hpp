#pragma once
// The JSON rules of the plan channels: three decodes, the reply encoding and
// the weight text. Pure functions: no state, no I/O.

#include <cstddef>
#include <string>
#include <string_view>

#include "channel/records.hpp"

namespace channel {

// Each reads the first JSON value of the payload; bytes after it are ignored.
DecodedMenu decodeMenu(std::string_view payload);
DecodedName decodeName(std::string_view payload);
DecodedMealList decodeMealList(std::string_view payload);

// Takes the items of a meal list one at a time, in list order.
class ItemSink {
 public:
  virtual void item(const Item& item) = 0;

 protected:
  ~ItemSink() = default;
};

// decodeMealList without a list: each item goes to `sink` as soon as it is
// read, so a long list costs no more than its longest item. After a syntax
// failure the items handed over already must be dropped by the caller.
DecodeStatus decodeMealList(std::string_view payload, ItemSink& sink);

// "[" strings "]" and a line feed; always valid UTF-8, always one line.
std::string encodeLineList(const LineList& lines);
// One string of that list, quoted and escaped as encodeLineList writes it,
// for a caller that writes the list as its lines come.
void appendJsonString(std::string& out, std::string_view text);

// The weight with two decimals, from the float's exact value, half to even.
std::string weightText(float weight);

}  // namespace channel
