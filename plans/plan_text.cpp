#include "plans/plan_text.hpp"

#include <algorithm>

#include "plans/plan_messages.hpp"

namespace plans {

bool PlanText::fits(std::size_t bytes) {
  if (!tooLong_ && bytes > maxBytes - size_) tooLong_ = true;
  return !tooLong_;
}

void PlanText::addLine(std::string_view line) {
  if (!fits(line.size() + 1)) return;
  append(line);
  append("\n");
}

// The bound is checked before the weight is formatted, so that a list past it
// costs no more formatting.
void PlanText::addItem(const Item& item) {
  if (!fits(item.ItemKey.size() + 2)) return;
  char weight[maxWeightTextBytes];
  const std::size_t weightSize = writeWeightText(item.GmWt_1, weight);
  if (!fits(item.ItemKey.size() + 1 + weightSize + 1)) return;
  append(item.ItemKey);
  append(":");
  append(std::string_view(weight, weightSize));
  append("\n");
}

void PlanText::append(std::string_view bytes) {
  size_ += bytes.size();
  while (!bytes.empty()) {
    if (chunks_.empty() || chunks_.back().size() == chunkBytes) {
      chunks_.emplace_back();
      // The first chunk grows as a string does, so a small plan stays small;
      // the text has outgrown one chunk when it needs another.
      if (chunks_.size() > 1) chunks_.back().reserve(chunkBytes);
    }
    std::string& chunk = chunks_.back();
    const std::size_t take = std::min(bytes.size(), chunkBytes - chunk.size());
    if (chunk.capacity() < chunk.size() + take) {
      // Doubling, but never past one chunk: a string asked for less than
      // twice what it holds takes twice, so past half a chunk ask for all of it.
      std::size_t want = std::max(chunk.size() + take, 2 * chunk.capacity());
      chunk.reserve(want > chunkBytes / 2 ? chunkBytes : want);
    }
    chunk.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
  }
}

namespace {

class ItemLines final : public ItemSink {
 public:
  explicit ItemLines(PlanText& text) : text_(text) {}
  // A text past its bound takes nothing more: the rest goes unread.
  bool item(const Item& item) override {
    text_.addItem(item);
    return !text_.tooLong();
  }

 private:
  PlanText& text_;
};

}  // namespace

DecodeStatus addMealBlock(PlanText& text, std::string_view header, std::string_view payload) {
  text.addLine(header);
  ItemLines lines(text);
  return decodeMealList(payload, lines);
}

}  // namespace plans
