#pragma once
// The one writer of standard error: whole lines "YYYY/MM/DD HH:MM:SS text\n"
// in local time, each written in a single call so lines never interleave.
//
// A warning never waits for standard error: logLine stamps the line and
// queues it for a writer thread of its own. When standard error takes lines
// more slowly than they come, at most maxQueuedLines wait; further lines are
// dropped and counted, and once the queue has room again one line says how
// many were lost.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace http {

void logLine(std::string_view text);

// Starts the writer thread and reads the time zone, as the first line would.
// Done before serving: the first warning may come when no descriptor is
// left, and the time zone read then would be lost for good (lines in UTC).
void startLineWriter();

// Writes the line at once on the calling thread, waiting as long as standard
// error needs: for the fatal line, right before the process ends.
void logLineNow(std::string_view text);

// The bounded queue between the threads that log and the writer thread.
class LineQueue {
 public:
  static constexpr std::size_t maxQueuedLines = 1024;

  // False when the queue is full: the line is dropped and counted.
  bool push(std::string line);
  // The queued lines, oldest first, then the line that reports drops since
  // the last take, if any; empties the queue.
  std::deque<std::string> takeAll(std::string_view stamp);

  bool empty() const { return lines_.empty() && dropped_ == 0; }

 private:
  std::deque<std::string> lines_;
  std::size_t dropped_ = 0;
};

}  // namespace http
