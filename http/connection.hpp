#pragma once
// One accepted connection: its requests in order, until it closes or a
// handler takes it over. A template over the stream the connection runs
// over, so that the tests can run it over a stream in memory.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/socket_base.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "http/answers.hpp"
#include "http/connection_buffers.hpp"
#include "http/field_syntax.hpp"
#include "http/handler.hpp"
#include "http/log_line.hpp"
#include "http/loop_balance.hpp"
#include "http/request_parser.hpp"

namespace http {

namespace detail {

// A body no handler reads is read past up to this much; beyond it the
// connection closes after the answer instead.
inline constexpr std::uint64_t maxBodyToSkip = 256 * 1024;

inline constexpr std::string_view semicolonWarning =
    "http: URL query contains semicolon, which is no longer a supported separator; parts of the "
    "query may be stripped when parsed; see "
    "https://www.rfc-editor.org/rfc/rfc3986#section-3.4";

// Persistence as RFC 9112 section 9.3 has it.
inline bool wantsKeepAlive(const Request& request) {
  if (listHasMember(request, "Connection", "close")) return false;
  if (request.versionMinor >= 1) return true;
  return listHasMember(request, "Connection", "keep-alive");
}

inline constexpr auto asTuple = asio::experimental::as_tuple(asio::use_awaitable);

// One connection's loop, over the stream it runs over: a TCP socket, or in
// tests a stream in memory.
template <typename Stream>
class ConnectionLoop {
 public:
  ConnectionLoop(Stream stream, std::shared_ptr<const BasicHandler<Stream>> handler)
      : stream_(std::move(stream)), handler_(std::move(handler)) {}
  // A connection that goes on on another loop, with what it held.
  ConnectionLoop(Stream stream, std::shared_ptr<const BasicHandler<Stream>> handler, ConnectionBuffers buffers,
                 LoopTenant tenant)
      : stream_(std::move(stream)), handler_(std::move(handler)), buffers_(std::move(buffers)), tenant_(tenant) {}

  asio::awaitable<void> run();

 private:
  enum class HeadRead { complete, tooLarge, peerGone };
  struct BodySkip {
    enum class End { complete, malformed, tooLarge, peerGone } end = End::complete;
    std::uint64_t bytes = 0;  // of the body, read past
  };

  asio::awaitable<HeadRead> readHead(HeadEndScanner& end);
  asio::awaitable<bool> receiveMore(std::size_t limit);
  asio::awaitable<BodySkip> skipBody(const BodyFraming& framing);
  asio::awaitable<void> answerWhole(Answer answer);
  asio::awaitable<void> closeAfterAnswer();
  bool movedToAnotherLoop();

  Stream stream_;
  std::shared_ptr<const BasicHandler<Stream>> handler_;
  ConnectionBuffers buffers_;
  LoopTenant tenant_;
};

template <typename Stream>
asio::awaitable<void> serveMovedConnection(Stream stream, std::shared_ptr<const BasicHandler<Stream>> handler,
                                           ConnectionBuffers buffers, LoopTenant tenant) {
  ConnectionLoop<Stream> loop(std::move(stream), std::move(handler), std::move(buffers), tenant);
  co_await loop.run();
}

// Between two requests, with nothing received: the connection goes on as a
// task of the loop the balance names, if it names one.
template <typename Stream>
bool ConnectionLoop<Stream>::movedToAnotherLoop() {
  if (!buffers_.input.empty() || !moveToBalancedLoop(stream_, tenant_)) return false;
  auto loop = stream_.get_executor();
  asio::co_spawn(loop, serveMovedConnection(std::move(stream_), std::move(handler_), std::move(buffers_), tenant_),
                 asio::detached);
  return true;
}

// Reads what the peer sends next into the input buffer, which may hold up to
// `limit` unread bytes. False when the peer is gone or there is no room.
template <typename Stream>
asio::awaitable<bool> ConnectionLoop<Stream>::receiveMore(std::size_t limit) {
  auto [into, room] = buffers_.input.room(limit);
  if (room == 0) co_return false;
  auto [ec, n] = co_await stream_.async_read_some(asio::buffer(into, room), asTuple);
  buffers_.input.commit(n);
  co_return !ec;
}

// Reads until the input buffer starts with a whole head. Each byte is
// scanned once, however the head is cut into pieces.
template <typename Stream>
asio::awaitable<typename ConnectionLoop<Stream>::HeadRead> ConnectionLoop<Stream>::readHead(HeadEndScanner& end) {
  for (;;) {
    switch (end.scan(buffers_.input.unread())) {
      case HeadEndScanner::Status::complete:
        co_return HeadRead::complete;
      case HeadEndScanner::Status::tooLarge:
        co_return HeadRead::tooLarge;
      case HeadEndScanner::Status::needMore:
        break;
    }
    bool received = co_await receiveMore(maxHeadBytes);
    if (!received) co_return HeadRead::peerGone;
  }
}

template <typename Stream>
asio::awaitable<void> ConnectionLoop<Stream>::answerWhole(Answer answer) {
  std::string bytes = wholeAnswer(answer);
  co_await asio::async_write(stream_, asio::buffer(bytes), asTuple);
  co_await closeAfterAnswer();
}

// Closing with unread bytes pending would reset the connection and could
// destroy the answer before the peer reads it: stop sending, then read what
// the peer still sends (within a bound) until it closes.
template <typename Stream>
asio::awaitable<void> ConnectionLoop<Stream>::closeAfterAnswer() {
  std::error_code ignored;
  stream_.shutdown(asio::socket_base::shutdown_send, ignored);
  buffers_.release();
  std::size_t drained = 0;
  char sink[4096];
  while (drained < maxBodyToSkip * 4) {
    auto [ec, n] = co_await stream_.async_read_some(asio::buffer(sink), asTuple);
    if (ec) break;
    drained += n;
  }
}

// Reads past a request body (no handler reads one), through the input
// buffer; the head it follows is no longer there.
template <typename Stream>
asio::awaitable<typename ConnectionLoop<Stream>::BodySkip> ConnectionLoop<Stream>::skipBody(const BodyFraming& framing) {
  BodySkip skip;
  if (framing.kind == BodyFraming::Kind::none) co_return skip;
  ChunkedSkipper chunks;
  for (;;) {
    std::string_view available = buffers_.input.unread();
    if (framing.kind == BodyFraming::Kind::length) {
      std::uint64_t take = std::min<std::uint64_t>(available.size(), framing.length - skip.bytes);
      buffers_.input.consume(static_cast<std::size_t>(take));
      skip.bytes += take;
      if (skip.bytes == framing.length) co_return skip;
    } else {
      auto step = chunks.feed(available);
      buffers_.input.consume(step.consumed);
      skip.bytes += step.consumed;
      if (step.status == ChunkedSkipper::Status::done) co_return skip;
      if (step.status == ChunkedSkipper::Status::malformed) {
        skip.end = BodySkip::End::malformed;
        co_return skip;
      }
    }
    if (skip.bytes > maxBodyToSkip) {
      skip.end = BodySkip::End::tooLarge;
      co_return skip;
    }
    bool received = co_await receiveMore(InputBuffer::initialSize);
    if (!received) {
      skip.end = BodySkip::End::peerGone;
      co_return skip;
    }
  }
}

template <typename Stream>
asio::awaitable<void> ConnectionLoop<Stream>::run() {
  for (;;) {
    HeadEndScanner end;
    HeadRead read = co_await readHead(end);
    if (read == HeadRead::peerGone) co_return;
    if (read == HeadRead::tooLarge) {
      co_await answerWhole(Answer::tooLarge);
      co_return;
    }
    // The request takes its head's bytes out of the input buffer and keeps
    // them until its handler has returned; later reads cannot reach them.
    ReceivedRequest received(buffers_.input.unread().substr(0, end.headLength()));
    buffers_.input.consume(end.headLength());
    Request& request = received.request;
    HeadParse parse = parseRequestHead(received.head(), request);
    if (parse.refusal && answerText(*parse.refusal).whole) {
      co_await answerWhole(*parse.refusal);
      co_return;
    }
    bool keepAlive = wantsKeepAlive(request) && !parse.expectContinue;

    // The body is read past first, so that a malformed one is refused before
    // any handler answers, and a peer that leaves before its request is whole
    // gets no answer. A client waiting for "100 Continue" gets none: it is
    // answered at once and the connection closes.
    BodySkip body;
    if (!parse.expectContinue && !parse.refusal) {
      body = co_await skipBody(parse.framing);
      if (body.end == BodySkip::End::peerGone) co_return;
      if (body.end == BodySkip::End::malformed) {
        co_await answerWhole(Answer::badRequest);
        co_return;
      }
      if (body.end == BodySkip::End::tooLarge) keepAlive = false;
    }
    bool bytesPastHead = body.bytes > 0 || !buffers_.input.empty();

    bool querySemicolon = request.rawQuery.find(';') != std::string_view::npos;
    BasicResponseWriter<Stream> writer(stream_, request, buffers_, bytesPastHead, keepAlive);
    if (parse.refusal) {
      co_await writer.answer(*parse.refusal);
    } else if (request.method == "OPTIONS" && request.target == "*") {
      co_await writer.answer(Answer::optionsAsterisk);
    } else {
      co_await (*handler_)(writer, request);
    }
    if (querySemicolon) logLine(semicolonWarning);
    if (writer.takenOver()) co_return;
    std::error_code unsent = co_await writer.finish();
    if (unsent) co_return;
    if (!writer.keepAlive()) {
      co_await closeAfterAnswer();
      co_return;
    }
    buffers_.shrinkBetweenRequests();
    if (movedToAnotherLoop()) co_return;
  }
}

}  // namespace detail

// Serves the connection's requests in order, until it closes or a handler
// takes it over.
template <typename Stream>
asio::awaitable<void> serveConnection(Stream stream, std::shared_ptr<const BasicHandler<Stream>> handler) {
  detail::ConnectionLoop<Stream> loop(std::move(stream), std::move(handler));
  co_await loop.run();
}

}  // namespace http
