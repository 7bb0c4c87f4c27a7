#include "http/connection.hpp"

#include <algorithm>
#include <cstring>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "http/connection_buffers.hpp"
#include "http/log_line.hpp"
#include "http/request_parser.hpp"
#include "http/stock_answers.hpp"

namespace http {

namespace {

using asio::experimental::as_tuple;
using asio::use_awaitable;

// A body no handler reads is read past up to this much; beyond it the
// connection closes after the answer instead.
constexpr std::uint64_t maxBodyToSkip = 256 * 1024;

constexpr std::string_view semicolonWarning =
    "http: URL query contains semicolon, which is no longer a supported separator; parts of the "
    "query may be stripped when parsed; see "
    "https://www.rfc-editor.org/rfc/rfc3986#section-3.4";

bool hasToken(const Request& request, std::string_view field, std::string_view token) {
  for (const Header& h : request.headers) {
    if (!equalsIgnoringAsciiCase(h.name, field)) continue;
    std::string_view rest = h.value;
    while (!rest.empty()) {
      std::size_t comma = rest.find(',');
      std::string_view element = rest.substr(0, comma);
      while (!element.empty() && (element.front() == ' ' || element.front() == '\t'))
        element.remove_prefix(1);
      while (!element.empty() && (element.back() == ' ' || element.back() == '\t'))
        element.remove_suffix(1);
      if (equalsIgnoringAsciiCase(element, token)) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

// Persistence as RFC 9112 section 9.3 has it.
bool wantsKeepAlive(const Request& request) {
  if (hasToken(request, "Connection", "close")) return false;
  if (request.versionMinor >= 1) return true;
  return hasToken(request, "Connection", "keep-alive");
}

class ConnectionLoop {
 public:
  ConnectionLoop(asio::ip::tcp::socket socket, std::shared_ptr<const Handler> handler)
      : socket_(std::move(socket)), handler_(std::move(handler)) {}

  asio::awaitable<void> run();

 private:
  enum class Read { complete, failed, peerGone };

  asio::awaitable<Read> readHead(HeadParse& parse);
  asio::awaitable<bool> receiveMore();
  asio::awaitable<bool> skipBody(std::size_t& consumed, bool& bodyComplete);
  asio::awaitable<void> answerStock(HeadError error);
  asio::awaitable<void> closeAfterAnswer();
  void dropConsumed(std::size_t consumed);

  asio::ip::tcp::socket socket_;
  std::shared_ptr<const Handler> handler_;
  ConnectionBuffers buffers_;
  Request request_;
  BodyFraming framing_;
  bool expectContinue_ = false;
};

asio::awaitable<bool> ConnectionLoop::receiveMore() {
  std::vector<char>& head = buffers_.head;
  if (buffers_.filled == head.size()) head.resize(std::min(head.size() * 2, maxHeadBytes));
  auto [ec, n] = co_await socket_.async_read_some(
      asio::buffer(head.data() + buffers_.filled, head.size() - buffers_.filled),
      as_tuple(use_awaitable));
  buffers_.filled += n;
  co_return !ec;
}

// Reads until a whole head is buffered. The parser runs only once the bytes
// hold an empty line, so a slow sender costs one scan, not one per packet.
asio::awaitable<ConnectionLoop::Read> ConnectionLoop::readHead(HeadParse& parse) {
  std::size_t scanned = 0;
  for (;;) {
    std::string_view bytes(buffers_.head.data(), buffers_.filled);
    for (std::size_t at = bytes.find('\n', scanned); at != std::string_view::npos;
         at = bytes.find('\n', at + 1)) {
      bool blankLineFollows = (at + 1 < bytes.size() && bytes[at + 1] == '\n') ||
                              (at + 2 < bytes.size() && bytes[at + 1] == '\r' && bytes[at + 2] == '\n');
      if (!blankLineFollows) continue;
      parse = parseRequestHead(bytes, request_, framing_, expectContinue_);
      if (parse.status != HeadParse::Status::incomplete) co_return Read::complete;
    }
    scanned = bytes.empty() ? 0 : bytes.size() - 1;
    if (buffers_.filled >= maxHeadBytes) {
      parse.status = HeadParse::Status::error;
      parse.error = HeadError::tooLarge;
      co_return Read::complete;
    }
    bool received = co_await receiveMore();
    if (!received) co_return Read::peerGone;
  }
}

asio::awaitable<void> ConnectionLoop::answerStock(HeadError error) {
  std::string answer = stockAnswer(error);
  co_await asio::async_write(socket_, asio::buffer(answer), as_tuple(use_awaitable));
  co_await closeAfterAnswer();
}

// Closing with unread bytes pending would reset the connection and could
// destroy the answer before the peer reads it: stop sending, then read what
// the peer still sends (within a bound) until it closes.
asio::awaitable<void> ConnectionLoop::closeAfterAnswer() {
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  std::size_t drained = 0;
  char sink[4096];
  while (drained < maxBodyToSkip * 4) {
    auto [ec, n] = co_await socket_.async_read_some(asio::buffer(sink), as_tuple(use_awaitable));
    if (ec) break;
    drained += n;
  }
}

// Reads past a request body (no handler reads one). False: the body is
// malformed. bodyComplete false: too large to skip, the connection must close.
asio::awaitable<bool> ConnectionLoop::skipBody(std::size_t& consumed, bool& bodyComplete) {
  bodyComplete = true;
  if (framing_.kind == BodyFraming::Kind::none) co_return true;
  std::uint64_t skipped = 0;
  ChunkedSkipper chunks;
  for (;;) {
    std::size_t available = buffers_.filled - consumed;
    if (framing_.kind == BodyFraming::Kind::length) {
      std::uint64_t take = std::min<std::uint64_t>(available, framing_.length - skipped);
      consumed += static_cast<std::size_t>(take);
      skipped += take;
      if (skipped == framing_.length) co_return true;
    } else {
      auto step = chunks.feed({buffers_.head.data() + consumed, available});
      consumed += step.consumed;
      skipped += step.consumed;
      if (step.status == ChunkedSkipper::Status::done) co_return true;
      if (step.status == ChunkedSkipper::Status::malformed) co_return false;
    }
    if (skipped > maxBodyToSkip) {
      bodyComplete = false;
      co_return true;
    }
    // Make room: the head has been handled, only the body's bytes remain.
    dropConsumed(consumed);
    consumed = 0;
    bool received = co_await receiveMore();
    if (!received) {
      bodyComplete = false;
      co_return true;
    }
  }
}

void ConnectionLoop::dropConsumed(std::size_t consumed) {
  std::vector<char>& head = buffers_.head;
  std::memmove(head.data(), head.data() + consumed, buffers_.filled - consumed);
  buffers_.filled -= consumed;
  // An idle connection does not keep a large head buffer alive.
  if (head.size() > ConnectionBuffers::initialHeadSize &&
      buffers_.filled <= ConnectionBuffers::initialHeadSize) {
    head.resize(ConnectionBuffers::initialHeadSize);
    head.shrink_to_fit();
  }
}

asio::awaitable<void> ConnectionLoop::run() {
  for (;;) {
    HeadParse parse;
    Read read = co_await readHead(parse);
    if (read == Read::peerGone) co_return;
    if (parse.status == HeadParse::Status::error && parse.error != HeadError::expectationFailed) {
      co_await answerStock(parse.error);
      co_return;
    }
    bool bytesPastHead = buffers_.filled > parse.headLength;
    bool keepAlive = wantsKeepAlive(request_) && !expectContinue_ &&
                     parse.error != HeadError::expectationFailed;

    // The body is read past first, so that a malformed one is refused before
    // any handler answers. A client waiting for "100 Continue" gets none: it is
    // answered at once and the connection closes.
    std::size_t consumed = parse.headLength;
    bool bodyComplete = true;
    if (!expectContinue_ && parse.error == HeadError::none) {
      bool framed = co_await skipBody(consumed, bodyComplete);
      if (!framed) {
        co_await answerStock(HeadError::badRequest);
        co_return;
      }
      if (!bodyComplete) keepAlive = false;
    }

    bool querySemicolon = request_.rawQuery.find(';') != std::string_view::npos;
    ResponseWriter writer(socket_, request_, buffers_, bytesPastHead, keepAlive);
    if (parse.error == HeadError::expectationFailed) {
      writer.writeHeader(417);
    } else if (request_.method == "OPTIONS" && request_.target == "*") {
      writer.setHeader("Content-Length", "0");
    } else {
      co_await (*handler_)(writer, request_);
    }
    if (querySemicolon) logLine(semicolonWarning);
    if (writer.takenOver()) co_return;
    std::error_code unsent = co_await writer.finish();
    if (unsent) co_return;
    if (!writer.keepAlive()) {
      co_await closeAfterAnswer();
      co_return;
    }
    dropConsumed(consumed);
  }
}

}  // namespace

asio::awaitable<void> serveConnection(asio::ip::tcp::socket socket,
                                      std::shared_ptr<const Handler> handler) {
  ConnectionLoop loop(std::move(socket), std::move(handler));
  co_await loop.run();
}

}  // namespace http
