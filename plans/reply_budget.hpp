#pragma once
// Room for the plan text of load replies, process-wide: a reply is held until
// its peer has read it, so peers that do not read could otherwise hold any
// amount. A load takes its share before it reads and gives it back once its
// reply is sent; loads that find no room wait in turn, on their own loops.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace plans {

class ReplyBudget {
 public:
  // Bytes taken from the budget, given back when it goes.
  class Share {
   public:
    Share() = default;
    Share(ReplyBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
    Share(Share&& other) noexcept : budget_(std::exchange(other.budget_, nullptr)), bytes_(other.bytes_) {}
    Share& operator=(Share&& other) noexcept {
      if (this != &other) {
        giveBack();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = other.bytes_;
      }
      return *this;
    }
    ~Share() { giveBack(); }
    std::size_t bytes() const { return budget_ ? bytes_ : 0; }

   private:
    void giveBack() {
      if (budget_) std::exchange(budget_, nullptr)->giveBack(bytes_);
    }
    ReplyBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
  };

  explicit ReplyBudget(std::size_t bytes) : free_(bytes) {}
  ReplyBudget(const ReplyBudget&) = delete;
  ReplyBudget& operator=(const ReplyBudget&) = delete;

  // `bytes` of the budget, once they are free and every load that asked
  // earlier has had its share; the caller resumes on its own executor.
  // `bytes` must not exceed the whole budget.
  auto take(std::size_t bytes) {
    auto start = [this](auto handler, std::size_t bytes) {
      using Handler = decltype(handler);
      class Resume final : public Waiter {
       public:
        Resume(Handler handler, std::size_t bytes)
            : Waiter(bytes),
              handler_(std::move(handler)),
              callerLoop_(asio::make_work_guard(asio::get_associated_executor(handler_))) {}
        void grant(ReplyBudget* budget) override {
          auto resume = callerLoop_.get_executor();
          asio::post(resume, [handler = std::move(handler_), share = Share(budget, bytes)]() mutable {
            std::move(handler)(std::move(share));
          });
        }

       private:
        Handler handler_;
        asio::executor_work_guard<asio::associated_executor_t<Handler>> callerLoop_;
      };
      enqueue(std::make_unique<Resume>(std::move(handler), bytes));
    };
    return asio::async_initiate<const asio::use_awaitable_t<>, void(Share)>(std::move(start), asio::use_awaitable,
                                                                            bytes);
  }

  std::size_t freeBytes() const {
    std::lock_guard hold(lock_);
    return free_;
  }

 private:
  class Waiter {
   public:
    explicit Waiter(std::size_t bytes) : bytes(bytes) {}
    virtual ~Waiter() = default;
    virtual void grant(ReplyBudget* budget) = 0;
    const std::size_t bytes;
  };

  void enqueue(std::unique_ptr<Waiter> waiter);
  void giveBack(std::size_t bytes);
  void grantInTurn();

  mutable std::mutex lock_;
  std::size_t free_;
  std::deque<std::unique_ptr<Waiter>> waiting_;
};

// The process's budget: room for four replies of the largest plan.
inline constexpr std::size_t replyBudgetBytes = std::size_t{256} << 20;
ReplyBudget& replyBudget();

}  // namespace plans
