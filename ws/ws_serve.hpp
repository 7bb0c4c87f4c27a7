#pragma once
// Serving an open connection's messages, for either channel: wait until the
// peer has sent something, then read messages and hand each to the session,
// until nothing received is left unread; then wait again. A waiting
// connection is its session and one pending wait for readiness: no coroutine
// frames, no read in progress, whatever the session is in the middle of.
//
// A session holds `connection` (a BasicWsConnection) and has
// `asio::awaitable<bool> onMessage(std::string value)`, false to end. The
// connection is closed when the session ends, or a read fails.

#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/socket_base.hpp>

#include "http/loop_balance.hpp"

namespace ws {

template <typename Session>
void wsServeMessages(std::unique_ptr<Session> session);

namespace detail {

// Allocates exactly what is asked. Asio gives a handler without an allocator
// of its own a block from its recycling cache, often one much larger.
template <typename T>
struct ExactAllocator : std::allocator<T> {
  ExactAllocator() = default;
  template <typename U>
  ExactAllocator(const ExactAllocator<U>&) {}
};

template <typename Session>
asio::awaitable<void> readMessages(std::unique_ptr<Session> session) {
  auto& connection = session->connection;
  for (;;) {
    std::optional<std::string> value = co_await connection.readValue();
    if (!value) break;
    bool goOn = co_await session->onMessage(std::move(*value));
    if (!goOn) break;
    if (connection.nothingUnread()) {
      wsServeMessages(std::move(session));
      co_return;
    }
  }
  connection.close();
}

// What the wait runs when it ends, whatever it ends with (the read that
// follows tells): the reads, on the connection's own loop. Naming the loop's
// executor and an exact allocator keeps the pending wait at 152 bytes, where
// Asio's defaults make it 320.
template <typename Session>
class ResumeOnInput {
 public:
  using executor_type = typename decltype(Session::connection)::executor_type;
  using allocator_type = ExactAllocator<void>;

  ResumeOnInput(std::unique_ptr<Session> session, executor_type loop) : session_(std::move(session)), loop_(loop) {}

  executor_type get_executor() const noexcept { return loop_; }
  allocator_type get_allocator() const noexcept { return {}; }

  void operator()(std::error_code) { asio::co_spawn(loop_, readMessages(std::move(session_)), asio::detached); }

 private:
  std::unique_ptr<Session> session_;
  executor_type loop_;
};

}  // namespace detail

// The wait may be on another loop than the last: the balance of loops may
// move a connection that has nothing unread.
template <typename Session>
void wsServeMessages(std::unique_ptr<Session> session) {
  auto& stream = session->connection.stream();
  http::moveToBalancedLoop(stream, session->connection.tenant());
  auto loop = stream.get_executor();
  stream.async_wait(asio::socket_base::wait_read, detail::ResumeOnInput<Session>(std::move(session), loop));
}

}  // namespace ws
