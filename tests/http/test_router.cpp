// The router on its own, over a stream in memory: the first route that
// matches wins, exact routes match the whole decoded path, and a path no
// route takes is answered 404.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "http/connection.hpp"
#include "http/router.hpp"
#include "tests/support/paced_peer.hpp"

namespace {

using Stream = testing_support::MemoryStream;
using Writer = http::BasicResponseWriter<Stream>;

// The text is taken by value because the coroutine first runs after the caller's full expression
// has ended; a reference to the temporary built there would dangle.
asio::awaitable<void> writeRoute(Writer& writer, std::string text) { co_await writer.write(text); }

// The body names the route that ran and the path it saw, so a request for /%78 answered "exact x
// /x" proves both the choice and the decoding.
http::BasicHandler<Stream> naming(std::string name) {
  return [name](Writer& writer, http::Request& request) { return writeRoute(writer, name + " " + request.path); };
}

// The length follows from the body: "exact x /x" gives Content-Length: 10.
std::string okWith(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(Router, FirstMatchingRouteInOrderOfAdding) {
  auto router = std::make_shared<http::BasicRouter<Stream>>();
  router->addExact("/x", naming("exact x"));
  // A prefix is compared by characters, not by path segments, so /ab lands here too.
  router->addPrefix("/a", naming("prefix a"));
  router->addExact("/a/b", naming("exact a/b"));  // never reached: the prefix before it takes it
  // Added after the exact /x, which therefore keeps /x itself; this one gets /x/.
  router->addPrefix("/x", naming("prefix x"));
  auto handler = std::make_shared<const http::BasicHandler<Stream>>(
      [router](Writer& w, http::Request& r) { return router->dispatch(w, r); });

  // Matching is case-sensitive, so /X finds no route, and /a/./b is redirected to its cleaned path
  // although the prefix /a would fit it.
  const struct {
    const char* target;
    std::string expected;
  } cases[] = {
      {"/x", okWith("exact x /x")},
      {"/x/", okWith("prefix x /x/")},
      {"/%78", okWith("exact x /x")},
      {"/a/b", okWith("prefix a /a/b")},
      {"/ab", okWith("prefix a /ab")},
      {"/", "HTTP/1.1 404 Not Found\r\nDate: D\r\nContent-Length: 0\r\n\r\n"},
      {"/X", "HTTP/1.1 404 Not Found\r\nDate: D\r\nContent-Length: 0\r\n\r\n"},
      {"/a/./b", "HTTP/1.1 301 Moved Permanently\r\nLocation: /a/b\r\nDate: D\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    testing_support::PacedPeer peer([handler](Stream stream) { return http::serveConnection(std::move(stream), handler); });
    std::string request = std::string("GET ") + c.target + " HTTP/1.1\r\nHost: h\r\n\r\n";
    EXPECT_EQ(testing_support::withFixedDates(peer.run({request}, {}).written), c.expected) << c.target;
  }
}

}  // namespace
