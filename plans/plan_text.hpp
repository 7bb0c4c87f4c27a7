#pragma once
// The plan text: five meal blocks, each a header line and one
// "key:weight" line per item.

#include <string_view>

#include "channel/records.hpp"

namespace plans {

inline constexpr std::string_view mealHeaders[5] = {"breakfast", "morning", "lunch", "afternoon",
                                                    "dinner"};

// The header line, then "ItemKey:weightText" per item in list order. Keys go
// in unchanged, even when they hold ":" or line breaks.
channel::LineList mealBlock(std::string_view header, const channel::MealList& items);

}  // namespace plans
