// The connection loop as real networks feed it, over a stream in memory:
// every exchange gives the same bytes whole, one byte at a time and cut at
// each of its first few hundred bytes; and a peer that ends or vanishes at
// any step, or a read or write that fails at any step, leaves a connection
// that closes cleanly.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <asio/write.hpp>

#include "http/connection.hpp"
#include "http/router.hpp"
#include "tests/support/paced_peer.hpp"
#ifndef _WIN32
#include "tests/support/heap_bytes.hpp"
#endif
#include "tests/support/split_checks.hpp"

namespace {

using testing_support::PacedPeer;
using Stream = testing_support::MemoryStream;
using Handler = http::BasicHandler<Stream>;
using Writer = http::BasicResponseWriter<Stream>;

testing_support::ServeStream serving(Handler handler) {
  auto shared = std::make_shared<const Handler>(std::move(handler));
  return [shared](Stream stream) { return http::serveConnection(std::move(stream), shared); };
}

// Writes what the handler saw: method, target, decoded path and each field.
asio::awaitable<void> writeRequest(Writer& writer, std::string seen) {
  co_await writer.write(seen);
}

Handler echoRequest() {
  return [](Writer& writer, http::Request& request) {
    std::string seen = std::string(request.method) + " " + std::string(request.target) + " " + request.path;
    for (const http::Header& h : request.headers) seen.append("|").append(h.name).append("=").append(h.value);
    return writeRequest(writer, seen);
  };
}

asio::awaitable<void> writeBody(Writer& writer, std::size_t size) {
  co_await writer.write(std::string(size, 'x'));
}

Handler bodyOf(std::size_t size) {
  return [size](Writer& writer, http::Request&) { return writeBody(writer, size); };
}

Handler redirecting() {
  auto router = std::make_shared<http::BasicRouter<Stream>>();
  router->addPrefix("/", echoRequest());
  return [router](Writer& w, http::Request& r) { return router->dispatch(w, r); };
}

asio::awaitable<void> takeOverAndReport(Writer& writer) {
  auto takeover = writer.takeOver();
  if (!takeover) co_return;
  std::string report = takeover->bytesPastHead ? "early" : "clean";
  co_await asio::async_write(takeover->stream, asio::buffer(report), asio::use_awaitable);
}

Handler takingOver() {
  return [](Writer& w, http::Request&) { return takeOverAndReport(w); };
}

struct Exchange {
  std::string name;
  Handler handler;
  std::vector<std::string> turns;  // the peer waits for the server to go quiet between turns
  std::string expected;            // with every Date value "D"
};

const std::string ok = "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: ";
const std::string block = "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";

std::string okWith(std::string body) { return ok + std::to_string(body.size()) + "\r\n\r\n" + body; }

std::vector<Exchange> exchanges() {
  const std::string host = " HTTP/1.1\r\nHost: h\r\n";
  const std::string longQuery(6000, 'A');
  return {
      {"routing by decoded path", echoRequest(), {"GET /%73ocket?x=1" + host + "\r\n"},
       okWith("GET /%73ocket?x=1 /socket|Host=h")},
      {"leading empty lines", echoRequest(), {"\r\n\n\r\nGET /a" + host + "\r\n"}, okWith("GET /a /a|Host=h")},
      {"redirect", redirecting(), {"GET //a/../b?x=y" + host + "\r\n"},
       "HTTP/1.1 301 Moved Permanently\r\nLocation: /b?x=y\r\nDate: D\r\nContent-Length: 0\r\n\r\n"},
      {"keep-alive with bodies of each framing", echoRequest(),
       {"POST /a" + host + "Content-Length: 5\r\n\r\nhello"
        "POST /b" + host + "Transfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n0\r\nT: v\r\n\r\n"
        "GET /c" + host + "Connection: close\r\n\r\n"},
       okWith("POST /a /a|Host=h|Content-Length=5") +
           okWith("POST /b /b|Host=h|Transfer-Encoding=chunked") +
           "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 33\r\nConnection: close\r\n\r\n"
           "GET /c /c|Host=h|Connection=close"},
      // A body that arrives after its head leaves the handler's view of the head intact.
      {"late body after a redirect head", redirecting(),
       {"GET //x?AAAAAAAA" + host + "Content-Length: 16\r\n\r\n", std::string(16, 'Z')},
       "HTTP/1.1 301 Moved Permanently\r\nLocation: /x?AAAAAAAA\r\nDate: D\r\nContent-Length: 0\r\n\r\n"},
      {"late body spelling another method", echoRequest(),
       {"POST /a.txt" + host + "Content-Length: 4\r\n\r\n", "HEAD"},
       okWith("POST /a.txt /a.txt|Host=h|Content-Length=4")},
      {"late body after a long head", redirecting(),
       {"GET //x?" + longQuery + host + "Content-Length: 1\r\n\r\n", "Z"},
       "HTTP/1.1 301 Moved Permanently\r\nLocation: /x?" + longQuery + "\r\nDate: D\r\nContent-Length: 0\r\n\r\n"},
      {"late chunked body", echoRequest(),
       {"POST /c" + host + "Transfer-Encoding: chunked\r\n\r\n", "4\r\nHEAD\r\n0\r\n\r\n"},
       okWith("POST /c /c|Host=h|Transfer-Encoding=chunked")},
      {"takeover after a late body counts the body", takingOver(),
       {"GET /" + host + "Content-Length: 3\r\n\r\n", "abc"}, "early"},
      {"takeover without bytes past the head", takingOver(), {"GET /" + host + "\r\n"}, "clean"},
      {"chunked answer", bodyOf(2049), {"GET /" + host + "Connection: close\r\n\r\n"},
       "HTTP/1.1 200 OK\r\nDate: D\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n801\r\n" +
           std::string(2049, 'x') + "\r\n0\r\n\r\n"},
      {"HTTP/1.0 answer ended by closing", bodyOf(2049), {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"},
       "HTTP/1.0 200 OK\r\nDate: D\r\n\r\n" + std::string(2049, 'x')},
      {"HEAD of both versions", bodyOf(2048), {"HEAD /" + host + "\r\nHEAD / HTTP/1.0\r\n\r\n"},
       "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 2048\r\n\r\n"
       "HTTP/1.0 200 OK\r\nDate: D\r\nContent-Length: 2048\r\n\r\n"},
      {"length and chunked together", echoRequest(),
       {"GET /" + host + "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n"},
       "HTTP/1.1 400 Bad Request" + block + "400 Bad Request"},
      {"malformed chunk size", echoRequest(), {"POST /" + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\n"},
       "HTTP/1.1 400 Bad Request" + block + "400 Bad Request"},
      {"unsupported coding", echoRequest(), {"GET /" + host + "Transfer-Encoding: gzip\r\n\r\n"},
       "HTTP/1.1 501 Not Implemented" + block + "Unsupported transfer encoding"},
      {"malformed host", echoRequest(), {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n"},
       "HTTP/1.1 400 Bad Request: malformed Host header" + block + "400 Bad Request: malformed Host header"},
      {"bare CR", echoRequest(), {"GET /" + host + "X: a\rb\r\n\r\n"},
       "HTTP/1.1 400 Bad Request" + block + "400 Bad Request"},
      {"unknown expectation", echoRequest(), {"GET /" + host + "Expect: telepathy\r\n\r\n"},
       "HTTP/1.1 417 Expectation Failed\r\nDate: D\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"OPTIONS * then a request", echoRequest(), {"OPTIONS *" + host + "\r\nGET /y" + host + "\r\n"},
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nDate: D\r\n\r\n" + okWith("GET /y /y|Host=h")},
      {"peer leaving mid-head", echoRequest(), {"GET / HTTP/1.1\r\nHost:"}, ""},
  };
}

TEST(SplitDelivery, EveryExchangeGivesTheSameBytesHoweverItIsCut) {
  for (const Exchange& e : exchanges()) {
    SCOPED_TRACE(e.name);
    testing_support::expectSameBytesHoweverCut(serving(e.handler), e.turns, e.expected);
  }
}

TEST(SplitDelivery, APeerThatStopsAtAnyStepLeavesAClosedConnection) {
  for (const Exchange& e : exchanges()) {
    SCOPED_TRACE(e.name);
    testing_support::expectCleanEndAtEveryStop(serving(e.handler), e.turns);
  }
}

TEST(SplitDelivery, AReadOrWriteThatFailsAtAnyStepLeavesAClosedConnection) {
  for (const Exchange& e : exchanges()) {
    SCOPED_TRACE(e.name);
    testing_support::expectCleanEndAtEveryFailure(serving(e.handler), e.turns);
  }
}

// After a head of many short fields has been answered, an idle connection
// holds about what it held after a small one. The heap's figure comes from
// the C library, which gives one on Linux only.
#ifndef _WIN32
TEST(SplitDelivery, AnIdleConnectionGivesBackALargeHeadsMemory) {
  std::string fields;
  while (fields.size() < 1000000) fields += "a: b\r\n";
  PacedPeer peer(serving(bodyOf(5)));
  ASSERT_TRUE(peer.send({"GET /small HTTP/1.1\r\nHost: h\r\n\r\n"}));
  std::size_t idleAfterSmall = testing_support::heapBytesInUse();
  ASSERT_TRUE(peer.send({"GET /large HTTP/1.1\r\nHost: h\r\n" + fields + "\r\n"}, {}));
  std::size_t idleAfterLarge = testing_support::heapBytesInUse();
  EXPECT_LT(idleAfterLarge, idleAfterSmall + 256 * 1024 + peer.written().capacity());
  EXPECT_TRUE(peer.end().serverEnded);
}
#endif

}  // namespace
