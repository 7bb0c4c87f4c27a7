#pragma once
// The one JSON value the server sends: an array of strings on one line,
// safe to embed in HTML and always well-formed UTF-8, whatever the strings
// held. Pure functions: no state, no I/O.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace json {

// "[" strings "]" and a line feed; always valid UTF-8, always one line.
std::string encodeLineList(const std::vector<std::string>& lines);
// One string of that list, quoted and escaped as encodeLineList writes it,
// for a caller that writes the list as its lines come.
void appendJsonString(std::string& out, std::string_view text);

// encodeLineList's text for lines held as one text, each line followed by
// "\n" (so none holds one), made piece by piece: its size can be known before
// the first piece, so a frame header can go out before the text is made, and
// no more than a piece of it is held at a time.
class LineListEncoder {
 public:
  // The longest piece that cannot be cut: one escaped character.
  static constexpr std::size_t longestEscape = 6;

  explicit LineListEncoder(std::string_view lines) : lines_(lines) {}

  // The whole text's size, counted at the first call: a pass over the lines.
  std::size_t size() const;
  // A bound on it that takes no pass: no byte encodes to more than six.
  std::size_t sizeAtMost() const { return 6 * lines_.size() + 5; }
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
  mutable std::optional<std::size_t> size_;
};

}  // namespace json
