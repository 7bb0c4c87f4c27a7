#pragma once
// A few threads of the plan store's own for work that blocks or runs long:
// plan-file I/O and the decode of a large message. A connection hands such
// work over and resumes on its own executor once it is done, so the threads
// that serve every connection never wait on a disk or on one peer's megabytes.

#include <cstddef>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace plans {

asio::thread_pool& planWorkers();

template <typename Work>
asio::awaitable<std::invoke_result_t<Work&>> runWork(Work work) {
  co_return work();
}

// Runs `work` on a plan worker; the caller resumes on its own executor. The
// caller waits, so `work` may refer to the caller's locals.
template <typename Work>
asio::awaitable<std::invoke_result_t<Work&>> onPlanWorker(Work work) {
  auto result = co_await asio::co_spawn(planWorkers(), runWork(std::move(work)), asio::use_awaitable);
  co_return result;
}

// Up to this many bytes a decode takes less time than handing it over.
inline constexpr std::size_t largeDecodeBytes = 64 * 1024;

// Decodes where it holds up no other connection: in place when the value is
// small, on a plan worker when it is large.
template <typename Decode>
asio::awaitable<std::invoke_result_t<Decode&>> decodeAside(std::size_t valueBytes, Decode decode) {
  if (valueBytes <= largeDecodeBytes) co_return decode();
  auto result = co_await onPlanWorker(std::move(decode));
  co_return result;
}

}  // namespace plans
