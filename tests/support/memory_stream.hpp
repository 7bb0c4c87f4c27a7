#pragma once
// A stream in memory for the server's side of a connection, in the way
// Boost.Beast's test stream works: the test is the peer. What the peer has
// written, the server reads as far as its buffer takes it, so a peer that
// waits between pieces has them read as those pieces; what the server
// writes is collected; the peer may end its sending or vanish; and the n-th
// read or write of the server may be made to fail. Everything completes
// on the io_context the pipe was made with, so a test that drives it sees the
// same steps on every run and on every system.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/socket_base.hpp>

namespace testing_support {

// The two ends' shared state: the peer's side of it is the test's.
class MemoryPipe {
 public:
  using executor_type = asio::io_context::executor_type;

  explicit MemoryPipe(executor_type executor) : executor_(executor) {}

  // ---- the peer's side ----
  void send(std::string_view bytes) {
    toServer_ += bytes;
    wake();
  }
  // Nothing more will come: the server reads the end once it has read the rest.
  void endSending() {
    peerEnded_ = true;
    wake();
  }
  // The peer closes without reading on: the server's reads end, its writes fail.
  void vanish() {
    peerEnded_ = peerGone_ = true;
    wake();
  }
  // Drops what the server waits for without ending it, as a loop that stops
  // drops its operations: the end of a test whose server never ended.
  void abandon() {
    pendingRead_.reset();
    pendingWait_.reset();
  }
  std::size_t unreadByServer() const { return toServer_.size() - taken_; }
  const std::string& written() const { return fromServer_; }
  bool serverClosed() const { return serverClosed_; }

  std::size_t failRead = 0;   // the read of this number (from 1) fails; 0: none
  std::size_t failWrite = 0;  // the same for writes
  std::size_t reads = 0;      // begun so far
  std::size_t writes = 0;

  // ---- the server's side ----
  executor_type executor() const { return executor_; }

  template <typename Handler>
  void startRead(Handler handler, asio::mutable_buffer into) {
    ++reads;
    if (reads == failRead) return complete(std::move(handler), asio::error::connection_reset, 0);
    if (serverClosed_) return complete(std::move(handler), asio::error::bad_descriptor, 0);
    if (into.size() == 0) return complete(std::move(handler), {}, 0);
    pendingRead_ = std::make_unique<Pending<Handler>>(std::move(handler), executor_);
    readInto_ = into;
    wake();
  }

  template <typename Handler>
  void startWait(Handler handler) {
    pendingWait_ = std::make_unique<Pending<Handler>>(std::move(handler), executor_);
    wake();
  }

  template <typename Handler>
  void startWrite(Handler handler, std::string bytes) {
    ++writes;
    if (writes == failWrite || peerGone_ || serverShut_)
      return complete(std::move(handler), asio::error::broken_pipe, 0);
    if (serverClosed_) return complete(std::move(handler), asio::error::bad_descriptor, 0);
    fromServer_ += bytes;
    complete(std::move(handler), {}, bytes.size());
  }

  void shutdownSending() { serverShut_ = true; }
  void close() {
    serverClosed_ = true;
    if (pendingRead_) std::exchange(pendingRead_, nullptr)->finish(executor_, asio::error::operation_aborted, 0);
    if (pendingWait_) std::exchange(pendingWait_, nullptr)->finish(executor_, asio::error::operation_aborted, 0);
  }

 private:
  struct PendingBase {
    virtual ~PendingBase() = default;
    virtual void finish(executor_type executor, std::error_code error, std::size_t bytes) = 0;
  };
  // An operation under way counts as work of its loop, as a socket's does.
  template <typename Handler>
  struct Pending final : PendingBase {
    Pending(Handler h, executor_type executor) : handler(std::move(h)), work(asio::make_work_guard(executor)) {}
    void finish(executor_type executor, std::error_code error, std::size_t bytes) override {
      MemoryPipe::complete(executor, std::move(handler), error, bytes);
    }
    Handler handler;
    asio::executor_work_guard<executor_type> work;
  };

  // Never from inside the call that began the operation: through the loop.
  template <typename Handler>
  static void complete(executor_type executor, Handler handler, std::error_code error, std::size_t bytes) {
    asio::post(executor, [handler = std::move(handler), error, bytes]() mutable {
      if constexpr (std::is_invocable_v<Handler&, std::error_code, std::size_t>)
        handler(error, bytes);
      else
        handler(error);
    });
  }
  template <typename Handler>
  void complete(Handler handler, std::error_code error, std::size_t bytes) {
    complete(executor_, std::move(handler), error, bytes);
  }

  // Completes what waits, if it can now.
  void wake() {
    const bool readable = unreadByServer() > 0 || peerEnded_;
    if (pendingWait_ && readable) std::exchange(pendingWait_, nullptr)->finish(executor_, {}, 0);
    if (!pendingRead_ || !readable) return;
    std::unique_ptr<PendingBase> read = std::exchange(pendingRead_, nullptr);
    if (unreadByServer() == 0) return read->finish(executor_, asio::error::eof, 0);
    const std::size_t n = std::min(readInto_.size(), toServer_.size() - taken_);
    std::memcpy(readInto_.data(), toServer_.data() + taken_, n);
    taken_ += n;
    if (taken_ == toServer_.size()) {
      std::string().swap(toServer_);  // what the server has read is no longer held
      taken_ = 0;
    }
    read->finish(executor_, {}, n);
  }

  executor_type executor_;
  std::string toServer_;
  std::size_t taken_ = 0;  // of toServer_, read by the server
  std::string fromServer_;
  bool peerEnded_ = false;
  bool peerGone_ = false;
  bool serverShut_ = false;
  bool serverClosed_ = false;
  std::unique_ptr<PendingBase> pendingRead_;
  asio::mutable_buffer readInto_;
  std::unique_ptr<PendingBase> pendingWait_;
};

// The server's end, as the connection loop and the WebSocket connection use
// a socket.
class MemoryStream {
 public:
  using executor_type = MemoryPipe::executor_type;

  explicit MemoryStream(std::shared_ptr<MemoryPipe> pipe) : pipe_(std::move(pipe)) {}

  executor_type get_executor() const { return pipe_->executor(); }

  template <typename Buffers, typename Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    asio::mutable_buffer into = *asio::buffer_sequence_begin(buffers);
    return asio::async_initiate<Token, void(std::error_code, std::size_t)>(
        [pipe = pipe_](auto handler, asio::mutable_buffer into) { pipe->startRead(std::move(handler), into); },
        token, into);
  }

  template <typename Buffers, typename Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    std::string bytes(asio::buffer_size(buffers), '\0');
    asio::buffer_copy(asio::buffer(bytes), buffers);
    return asio::async_initiate<Token, void(std::error_code, std::size_t)>(
        [pipe = pipe_](auto handler, std::string bytes) { pipe->startWrite(std::move(handler), std::move(bytes)); },
        token, std::move(bytes));
  }

  // Ends once there is something to read, or the end of the peer's sending.
  template <typename Token>
  auto async_wait(asio::socket_base::wait_type, Token&& token) {
    return asio::async_initiate<Token, void(std::error_code)>(
        [pipe = pipe_](auto handler) { pipe->startWait(std::move(handler)); }, token);
  }

  void shutdown(asio::socket_base::shutdown_type, std::error_code& error) {
    pipe_->shutdownSending();
    error.clear();
  }
  void close(std::error_code& error) {
    pipe_->close();
    error.clear();
  }

 private:
  std::shared_ptr<MemoryPipe> pipe_;
};

}  // namespace testing_support
