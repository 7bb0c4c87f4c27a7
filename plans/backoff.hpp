#pragma once
// Pauses between tries at a file that a handle holds for now: 1, 2, 4, ...
// ms, at most 200 ms each, a given number of them. The caller takes each
// pause as a timer on its loop, never as a sleep on a plan worker.

#include <algorithm>
#include <chrono>
#include <optional>

namespace plans {

class Backoff {
 public:
  explicit Backoff(int pauses) : left_(pauses) {}

  // The pause before the next try, or nothing once all are spent.
  std::optional<std::chrono::milliseconds> next() {
    if (left_ == 0) return std::nullopt;
    --left_;
    std::chrono::milliseconds pause = pause_;
    pause_ = std::min(pause_ * 2, longest);
    return pause;
  }

 private:
  static constexpr std::chrono::milliseconds longest{200};
  int left_;
  std::chrono::milliseconds pause_{1};
};

// About 0.65 s in all: long enough for a load to finish reading a plan.
inline Backoff shortBackoff() { return Backoff(10); }

}  // namespace plans
