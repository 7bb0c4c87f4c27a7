#include "http/log_line.hpp"

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include "http/log_output.hpp"

namespace http {

namespace {

std::string stampNow() {
  std::tm local = localTimeNow();
  char stamp[32];
  int length = std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return std::string(stamp, static_cast<std::size_t>(length));
}

std::string stampedLine(std::string_view text) {
  std::string line = stampNow();
  line += text;
  if (line.back() != '\n') line += '\n';
  return line;
}

// The queue and the thread that empties it into standard error. Made on
// first use and never destroyed, so a line logged while the process ends
// finds it still there.
class LineWriter {
 public:
  LineWriter() { std::thread([this] { run(); }).detach(); }

  void add(std::string line) {
    {
      std::lock_guard lock(mutex_);
      queue_.push(std::move(line));
    }
    ready_.notify_one();
  }

 private:
  [[noreturn]] void run() {
    for (;;) {
      std::deque<std::string> lines;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        lines = queue_.takeAll(stampNow());
      }
      for (const std::string& line : lines) writeStandardError(line);
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  LineQueue queue_;
};

LineWriter& lineWriter() {
  static LineWriter* const writer = new LineWriter;
  return *writer;
}

}  // namespace

bool LineQueue::push(std::string line) {
  if (lines_.size() >= maxQueuedLines) {
    ++dropped_;
    return false;
  }
  lines_.push_back(std::move(line));
  return true;
}

std::deque<std::string> LineQueue::takeAll(std::string_view stamp) {
  std::deque<std::string> taken;
  taken.swap(lines_);
  if (dropped_ > 0) {
    std::string report(stamp);
    report += "http: " + std::to_string(dropped_) + " lines for standard error dropped: it took none for a while\n";
    taken.push_back(std::move(report));
    dropped_ = 0;
  }
  return taken;
}

void logLine(std::string_view text) { lineWriter().add(stampedLine(text)); }

void startLineWriter() {
  lineWriter();
  stampNow();
}

void logLineNow(std::string_view text) { writeStandardError(stampedLine(text)); }

}  // namespace http
