#pragma once
// A few threads of the plan store's own for work that blocks or runs long:
// plan-file I/O and the decode of a large message. A connection hands such
// work over and resumes on its own executor once it is done, so the threads
// that serve every connection never wait on a disk or on one peer's megabytes.

#include <cstddef>
#include <exception>
#include <type_traits>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace plans {

asio::thread_pool& planWorkers();

// Runs `work` on a plan worker; the caller resumes on its own executor. The
// caller waits, so `work` may refer to the caller's locals. Two posts and no
// coroutine of its own: a load request pays this once per message.
template <typename Work>
auto onPlanWorker(Work work) {
  using Result = std::invoke_result_t<Work&>;
  static_assert(std::is_default_constructible_v<Result>, "the result is made before the work runs");
  auto start = [](auto handler, Work work) {
    // Keeps the caller's loop running while its only task is away.
    auto callerLoop = asio::make_work_guard(asio::get_associated_executor(handler));
    asio::post(planWorkers(), [handler = std::move(handler), work = std::move(work),
                               callerLoop = std::move(callerLoop)]() mutable {
      std::exception_ptr thrown;
      Result result{};
      try {
        result = work();
      } catch (...) {
        thrown = std::current_exception();
      }
      auto resume = callerLoop.get_executor();
      asio::post(resume, [handler = std::move(handler), thrown, result = std::move(result)]() mutable {
        std::move(handler)(thrown, std::move(result));
      });
    });
  };
  return asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, Result)>(
      std::move(start), asio::use_awaitable, std::move(work));
}

// Up to this many bytes a decode takes less time than handing it over.
inline constexpr std::size_t largeDecodeBytes = 64 * 1024;

}  // namespace plans
