#pragma once
// Reading a plan file back as lines. The buffer starts at 4,096 bytes and
// doubles up to 65,536 while a line does not fit, which caps what one line
// may cost: a longer line ends the reading.

#include <cstddef>
#include <string_view>

#include "plans/byte_stream.hpp"
#include "plans/plan_messages.hpp"

namespace plans {

inline constexpr std::size_t firstReadBufferSize = 4096;
inline constexpr std::size_t lastReadBufferSize = 65536;

// Takes a plan's lines one at a time, in file order. A line is valid during
// the call only.
class LineSink {
 public:
  virtual void line(std::string_view text) = 0;

 protected:
  ~LineSink() = default;
};

// Lines without "\n" and without one trailing "\r". A line of more than
// 65,535 bytes ends the list before it; a read error ends it like the end of
// the file would.
LineList readPlanLines(ByteSource& file);
// The same lines, each handed to `sink` as soon as it is read, so that no
// list of them is made.
void readPlanLines(ByteSource& file, LineSink& sink);

}  // namespace plans
