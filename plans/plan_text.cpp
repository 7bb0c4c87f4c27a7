#include "plans/plan_text.hpp"

#include "channel/json.hpp"

namespace plans {

channel::LineList mealBlock(std::string_view header, const channel::MealList& items) {
  channel::LineList lines;
  lines.reserve(items.size() + 1);
  lines.emplace_back(header);
  for (const channel::Item& item : items) {
    lines.push_back(item.ItemKey + ":" + channel::weightText(item.GmWt_1));
  }
  return lines;
}

}  // namespace plans
