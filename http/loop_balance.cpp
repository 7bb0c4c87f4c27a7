#include "http/loop_balance.hpp"

#include <algorithm>

namespace http {
namespace {

// Short enough to follow a load that changes, long enough that a window
// holds many answers; a loop that answered nothing for three is idle.
constexpr std::int64_t windowNs = 10'000'000;
constexpr std::int64_t staleAfterNs = 3 * windowNs;
// A connection that moved stays a while, so that it cannot swing between two
// loops on figures that its move has not reached yet.
constexpr std::chrono::milliseconds settle{100};

thread_local LoopBalance* currentBalance = nullptr;
thread_local std::size_t currentIndex = 0;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::optional<std::size_t> balanceTarget(std::span<const int> busy, std::size_t from, BalanceLimits limits) {
  auto first = std::find_if(busy.begin(), busy.end(), [&](int share) { return share < limits.gatherBelow; });
  if (first == busy.end()) return std::nullopt;
  const auto target = static_cast<std::size_t>(first - busy.begin());
  if (target < from || (target != from && busy[from] > limits.spreadAbove)) return target;
  return std::nullopt;
}

LoopBalance::LoopBalance(std::vector<Executor> loops, BalanceLimits limits)
    : loops_(std::move(loops)), shared_(new Shared[loops_.size()]), own_(new Own[loops_.size()]), limits_(limits) {
  for (std::size_t i = 0; i < loops_.size(); ++i) own_[i].busy.resize(loops_.size());
}

void LoopBalance::enterLoop(std::size_t index) {
  currentBalance = this;
  currentIndex = index;
}

LoopBalance* LoopBalance::current() { return currentBalance; }

// Each loop's last measure, if recent, with what moved in or out since.
std::span<const int> LoopBalance::figures(Own& own, std::int64_t now) const {
  for (std::size_t i = 0; i < loops_.size(); ++i) {
    const Shared& shared = shared_[i];
    const bool recent = now - shared.measuredAt.load(std::memory_order_relaxed) <= staleAfterNs;
    own.busy[i] = (recent ? shared.measured.load(std::memory_order_relaxed) : 0) +
                  shared.moved.load(std::memory_order_relaxed);
  }
  return own.busy;
}

void LoopBalance::closeWindow(std::size_t index, std::int64_t now) {
  Own& own = own_[index];
  Shared& shared = shared_[index];
  const std::int64_t awake = threadAwakeNs();
  if (own.windowStart != 0) {
    const std::int64_t wall = std::max<std::int64_t>(1, now - own.windowStart);
    const auto busy = static_cast<int>(std::clamp<std::int64_t>((awake - own.awakeAtStart) * 1000 / wall, 0, 1000));
    shared.measured.store(busy, std::memory_order_relaxed);
    shared.moved.store(0, std::memory_order_relaxed);
    shared.measuredAt.store(now, std::memory_order_relaxed);
  }
  own.windowStart = now;
  own.awakeAtStart = awake;
  own.lastActive = std::max(1, own.active);
  own.active = 0;
  ++own.window;
  own.mayMove = balanceTarget(figures(own, now), index, limits_).has_value();
}

std::optional<LoopBalance::Executor> LoopBalance::answered(LoopTenant& tenant) {
  if (currentBalance != this || loops_.size() < 2) return std::nullopt;
  const std::size_t index = currentIndex;
  Own& own = own_[index];
  const std::int64_t now = nowNs();
  if (now - own.windowStart >= windowNs) closeWindow(index, now);
  if (tenant.countedInWindow != own.window) {
    tenant.countedInWindow = own.window;
    ++own.active;
  }
  if (!own.mayMove) return std::nullopt;
  const auto steadyNow = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now));
  if (steadyNow - tenant.movedAt < settle) return std::nullopt;
  std::optional<std::size_t> target = balanceTarget(figures(own, now), index, limits_);
  if (!target) return std::nullopt;
  // The connection takes its share of this loop's work with it.
  const int share = std::max(1, shared_[index].measured.load(std::memory_order_relaxed) / own.lastActive);
  shared_[index].moved.fetch_sub(share, std::memory_order_relaxed);
  shared_[*target].moved.fetch_add(share, std::memory_order_relaxed);
  tenant.movedAt = steadyNow;
  tenant.countedInWindow = 0;
  return loops_[*target];
}

}  // namespace http
