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

// "[" strings "]" and a line feed; always valid UTF-8, always one line.
std::string encodeLineList(const LineList& lines);
// One string of that list, quoted and escaped as encodeLineList writes it,
// for a caller that writes the list as its lines come.
void appendJsonString(std::string& out, std::string_view text);

// encodeLineList's text for lines held as one text, each line followed by
// "\n" (so none holds one), made piece by piece: its size is known before
// the first piece, so a frame header can go out before the text is made, and
// no more than a piece of it is held at a time.
class LineListEncoder {
 public:
  // The longest piece that cannot be cut: one escaped character.
  static constexpr std::size_t longestEscape = 6;

  explicit LineListEncoder(std::string_view lines);

  std::size_t size() const { return size_; }
  bool done() const { return phase_ == Phase::finished; }
  // Appends the next bytes, at most `room` of them (at least one step's worth
  // when `room` is smaller than an escape).
  void next(std::string& out, std::size_t room);

 private:
  enum class Phase { start, line, end, finished };
  std::size_t step(std::string* out, std::size_t room);

  std::string_view lines_;
  Phase phase_ = Phase::start;
  std::size_t at_ = 0;       // next byte of lines_ to encode
  std::size_t lineEnd_ = 0;  // the "\n" that ends the line at at_
  std::size_t size_ = 0;
};

// The weight with two decimals, from the float's exact value, half to even.
std::string weightText(float weight);
// The longest weight text: a sign, 39 digits, the point and two decimals.
inline constexpr std::size_t maxWeightTextBytes = 43;
// The same into `out`, which has room for maxWeightTextBytes; gives its length.
std::size_t writeWeightText(float weight, char* out);

}  // namespace channel
