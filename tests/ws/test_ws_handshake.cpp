/*
 * Tests the opening handshake without a connection: the accept value, the host part of an origin
 * URL, the same-origin check and the refusal of an upgrade. requestWith builds the requests that
 * the last two read.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ws/ws_handshake.hpp"

using namespace ws;

namespace {

TEST(WsHandshake, AcceptValueOfTheSampleHandshake) {
  EXPECT_EQ(acceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  // Any key is taken as it is, Base64 or not.
  EXPECT_EQ(acceptValue("not base64!").size(), 28u);
}

// The host is a field of its own beside the headers, and it is what Origin is compared with. The
// method starts as GET; a test that needs another sets it afterwards.
http::Request requestWith(std::vector<http::Header> headers, std::string_view host = "example.com") {
  http::Request request;
  request.method = "GET";
  request.headers = std::move(headers);
  request.host = host;
  return request;
}

TEST(WsHandshake, UrlHostPart) {
  struct Case {
    std::string url;
    std::optional<std::string> hostPart;
  };
  // An empty result means a URL that parses but names no host, nullopt one that does not parse.
  // User and password are dropped, while case, port, a bare colon and percent-escapes stay as
  // written.
  const std::vector<Case> cases = {
      {"http://example.com", "example.com"},
      {"https://Example.COM:8080/path?q#f", "Example.COM:8080"},
      {"http://user:pw@example.com:80", "example.com:80"},
      {"http://[::1]:8080", "[::1]:8080"},
      {"http://example.com:", "example.com:"},
      {"http://a%20b", "a%20b"},
      {"null", ""},
      {"mailto:x@example.com", ""},
      {"//example.com", "example.com"},
      {"http://example.com:8o", std::nullopt},  // port not all digits
      {"http://exa\tmple.com", std::nullopt},   // control character
      {"http://example.com/%zz", std::nullopt},  // malformed percent-escape
      {"http://example.com%2", std::nullopt},
      {"http://exa mple.com", std::nullopt},
      {"http://a@b@c", std::nullopt},
      {"1http://example.com", std::nullopt},    // not a scheme
      {"http://[::1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(urlHostPart(c.url), c.hostPart) << c.url;
}

TEST(WsHandshake, SameOrigin) {
  struct Case {
    std::vector<http::Header> headers;
    std::string host;
    bool accepted;
  };
  // A request without Origin passes. Otherwise host and port must match as text apart from letter
  // case: no default port is filled in, so example.com and example.com:80 differ in both
  // directions. An Origin that does not parse is refused even where its host would equal the
  // request's.
  const std::vector<Case> cases = {
      {{}, "example.com", true},
      {{{"Origin", "http://example.com"}}, "example.com", true},
      {{{"origin", "http://EXAMPLE.com"}}, "example.COM", true},
      {{{"Origin", "https://example.com"}}, "example.com", true},  // scheme plays no part
      {{{"Origin", "http://example.com:80"}}, "example.com", false},
      {{{"Origin", "http://example.com"}}, "example.com:80", false},
      {{{"Origin", "null"}}, "example.com", false},
      {{{"Origin", "http://other.com"}}, "example.com", false},
      {{{"Origin", "http://exa\x01mple.com"}}, "exa\x01mple.com", false},
      {{{"Origin", "http://example.com"}, {"Origin", "http://other.com"}}, "example.com", true},  // the first one
  };
  for (const Case& c : cases) {
    http::Request request = requestWith(c.headers, c.host);
    EXPECT_EQ(sameOrigin(request), c.accepted) << (c.headers.empty() ? "" : c.headers[0].value) << " " << c.host;
  }
}

TEST(WsHandshake, RefusalsInTestOrder) {
  const std::vector<http::Header> all = {{"Connection", "Upgrade"},
                                         {"Upgrade", "websocket"},
                                         {"Sec-WebSocket-Version", "13"},
                                         {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  struct Case {
    std::string method;
    std::vector<http::Header> headers;
    int status;  // 0: accepted
  };
  // POST with no headers gives 400 where POST with all of them gives 405, which fixes Connection
  // before the method. Method names are case-sensitive, the Upgrade value is not, and Connection
  // may be a list. A key needs no particular form, as k passes, but it must not be empty.
  const std::vector<Case> cases = {
      {"GET", all, 0},
      {"POST", all, 405},
      {"get", all, 405},
      {"POST", {}, 400},  // Connection is tested first
      {"GET", {{"Connection", "keep-alive, Upgrade"}, {"Upgrade", "WebSocket"}, {"Sec-WebSocket-Version", "13"},
               {"Sec-WebSocket-Key", "k"}}, 0},
      {"GET", {{"Connection", "Upgrade"}, {"Upgrade", "websocket;x"}, {"Sec-WebSocket-Version", "13"}}, 400},
      {"GET", {{"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "8"},
               {"Sec-WebSocket-Key", "k"}}, 400},
      {"GET", {{"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "13"},
               {"Origin", "http://other.com"}}, 403},  // origin before the missing key
      {"GET", {{"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "13"}}, 400},
      {"GET", {{"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "13"},
               {"Sec-WebSocket-Key", ""}, {"Sec-WebSocket-Key", "k"}}, 400},  // the first key counts
  };
  for (const Case& c : cases) {
    http::Request request = requestWith(c.headers);
    request.method = c.method;
    std::optional<http::Answer> refusal = upgradeRefusal(request);
    // No refusal counts as 0, and answerText runs solely when there is one to read.
    EXPECT_EQ(refusal ? http::answerText(*refusal).status : 0, c.status) << c.method << " " << c.headers.size();
  }
}

}  // namespace
