// The response writer's framing, over a stream in memory: what a handler's
// calls make of the head and the body, byte for byte, and in how many
// writes they leave.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "http/connection.hpp"
#include "tests/support/paced_peer.hpp"

namespace {

using Stream = testing_support::MemoryStream;
using Writer = http::BasicResponseWriter<Stream>;

const std::string host = " HTTP/1.1\r\nHost: h\r\n";

asio::awaitable<void> noContentWithBody(Writer& w, http::Request&) {
  w.writeHeader(204);
  w.writeHeader(500);  // the first status wins
  co_await w.write("dropped");
}

asio::awaitable<void> notModified(Writer& w, http::Request&) {
  w.setHeader("ETag", "\"e\"");
  w.writeHeader(304);
  co_return;
}

// A length the handler sets is kept and the body is not chunked; up to
// 16 KiB of it leaves with the head in one write.
asio::awaitable<void> ownLengthLargeBody(Writer& w, http::Request&) {
  w.setHeader("Content-Length", "20000");
  co_await w.write(std::string(12000, 'a'));
  co_await w.write(std::string(8000, 'b'));
}

// Chunked once the buffer overflows; every later write is a chunk of its own.
asio::awaitable<void> chunkedPieces(Writer& w, http::Request&) {
  co_await w.write(std::string(2000, 'a'));
  co_await w.write(std::string(100, 'b'));
  co_await w.write("cc");
  co_await w.write("");
}

asio::awaitable<void> headOfALargeBody(Writer& w, http::Request&) { co_await w.write(std::string(3000, 'x')); }

// An answer of the table drops a length set before, keeps other fields.
asio::awaitable<void> answerAfterFields(Writer& w, http::Request&) {
  w.setHeader("Content-Length", "99");
  w.setHeader("X-Kept", "1");
  co_await w.answer(http::Answer::notFound);
}

asio::awaitable<void> ownDateAndRepeatedField(Writer& w, http::Request&) {
  w.setHeader("Date", "today");
  w.setHeader("X-A", "1");
  w.setHeader("X-A", "2");
  w.removeHeader("X-Gone");
  co_await w.write("ok");
}

// Once a byte of body is held, the connection can no longer be handed over.
asio::awaitable<void> takeOverAfterBody(Writer& w, http::Request&) {
  co_await w.write("held");
  if (w.takeOver()) co_await w.write(" and taken");
}

struct Case {
  std::string name;
  asio::awaitable<void> (*handler)(Writer&, http::Request&);
  std::string request;
  std::string expected;  // with every Date value "D" but a handler's own
  std::size_t writes;    // the server's writes for the whole answer
};

TEST(ResponseWriter, FramesEachAnswerAsItsCallsSay) {
  const Case cases[] = {
      {"204 has no body and no length", &noContentWithBody, "GET /" + host + "\r\n",
       "HTTP/1.1 204 No Content\r\nDate: D\r\n\r\n", 1},
      {"304 keeps its fields, has no length", &notModified, "GET /" + host + "\r\n",
       "HTTP/1.1 304 Not Modified\r\nETag: \"e\"\r\nDate: D\r\n\r\n", 1},
      {"own length, body past the buffer", &ownLengthLargeBody, "GET /" + host + "\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 20000\r\nDate: D\r\n\r\n" + std::string(12000, 'a') +
           std::string(8000, 'b'),
       1},
      {"chunks as written", &chunkedPieces, "GET /" + host + "\r\n",
       "HTTP/1.1 200 OK\r\nDate: D\r\nTransfer-Encoding: chunked\r\n\r\n834\r\n" + std::string(2000, 'a') +
           std::string(100, 'b') + "\r\n2\r\ncc\r\n0\r\n\r\n",
       4},
      {"HEAD of a body past the buffer has no length", &headOfALargeBody, "HEAD /" + host + "\r\n",
       "HTTP/1.1 200 OK\r\nDate: D\r\n\r\n", 1},
      {"an answer of the table after fields", &answerAfterFields, "GET /" + host + "\r\n",
       "HTTP/1.1 404 Not Found\r\nX-Kept: 1\r\nContent-Type: text/plain; charset=utf-8\r\n"
       "X-Content-Type-Options: nosniff\r\nDate: D\r\nContent-Length: 19\r\n\r\n404 page not found\n",
       1},
      {"own Date, a field set twice", &ownDateAndRepeatedField, "GET /" + host + "\r\n",
       "HTTP/1.1 200 OK\r\nDate: D\r\nX-A: 2\r\nContent-Length: 2\r\n\r\nok", 1},
      {"no takeover once body is held", &takeOverAfterBody, "GET /" + host + "\r\n",
       "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 4\r\n\r\nheld", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto handler = std::make_shared<const http::BasicHandler<Stream>>(c.handler);
    testing_support::PacedPeer peer([handler](Stream stream) { return http::serveConnection(std::move(stream), handler); });
    testing_support::PacedRun run = peer.run({c.request}, {});
    EXPECT_EQ(testing_support::withFixedDates(run.written), c.expected);
    EXPECT_EQ(run.writes, c.writes);
  }
}

}  // namespace
