#include "plans/reply_budget.hpp"

namespace plans {

void ReplyBudget::enqueue(std::unique_ptr<Waiter> waiter) {
  std::lock_guard hold(lock_);
  waiting_.push_back(std::move(waiter));
  grantInTurn();
}

void ReplyBudget::giveBack(std::size_t bytes) {
  std::lock_guard hold(lock_);
  free_ += bytes;
  grantInTurn();
}

// First come, first served: a large share that does not fit yet holds up
// those behind it, so that a stream of small ones cannot starve it.
void ReplyBudget::grantInTurn() {
  while (!waiting_.empty() && waiting_.front()->bytes <= free_) {
    std::unique_ptr<Waiter> next = std::move(waiting_.front());
    waiting_.pop_front();
    free_ -= next->bytes;
    next->grant(this);
  }
}

ReplyBudget& replyBudget() {
  static ReplyBudget budget(replyBudgetBytes);
  return budget;
}

}  // namespace plans
