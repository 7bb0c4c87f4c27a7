#pragma once
// The plan text: five meal blocks, each a header line and one
// "key:weight" line per item. A round's text is built as its meal lists are
// decoded, straight from their messages: no list of items, no string per line.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "plans/plan_messages.hpp"

namespace plans {

inline constexpr std::string_view mealHeaders[5] = {"breakfast", "morning", "lunch", "afternoon",
                                                    "dinner"};

// Text held in chunks, so that growing it never copies what it holds and
// never holds much more than its size.
class PlanText {
 public:
  // Our bound on one plan, like the bound on one message: a text that would
  // pass it is dropped, and the round that made it ends its channel.
  static constexpr std::size_t maxBytes = std::size_t{64} << 20;
  static constexpr std::size_t chunkBytes = 64 * 1024;

  // A line and its "\n".
  void addLine(std::string_view line);
  // "ItemKey:weightText" and "\n". Keys go in unchanged, even when they hold
  // ":" or line breaks.
  void addItem(const Item& item);

  // Set once an addition would pass maxBytes; nothing is added after it.
  bool tooLong() const { return tooLong_; }
  std::size_t size() const { return size_; }
  const std::vector<std::string>& chunks() const { return chunks_; }

 private:
  bool fits(std::size_t bytes);
  void append(std::string_view bytes);

  std::vector<std::string> chunks_;
  std::size_t size_ = 0;
  bool tooLong_ = false;
};

// Decodes one meal list message into `text` as the block of `header`. On any
// failure the text holds part of the block: the round is to be dropped.
DecodeStatus addMealBlock(PlanText& text, std::string_view header, std::string_view payload);

}  // namespace plans
