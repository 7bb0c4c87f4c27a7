// The route table through a real server: which route a request reaches, and
// the redirect that comes before any route.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "writejson10.hpp"
#include "tests/support/test_server.hpp"

namespace {

using testing_support::naming;
using testing_support::RawClient;
using testing_support::TestServer;

// The answer with its Date field replaced by a fixed one.
std::string withoutDate(std::string answer) {
  // The pattern stops at the carriage return, so the fields after Date stay in the comparison.
  return std::regex_replace(answer, std::regex("Date: [^\r]*\r\n"), "Date: D\r\n");
}

// The process's table, each route to a handler that names itself.
http::Handler routeTable() { return writejson10::routes(naming("load"), naming("save"), naming("files")); }

// Matching works on the decoded path, letter for letter and without the query: /%73ocket decodes
// to /socket and reaches save, while /SOCKET and /socket/ fall through to files.
TEST(ServerRouting, MatchesDecodedPathExactlyInOrder) {
  TestServer server(routeTable());
  struct Case {
    const char* target;
    const char* body;
  } cases[] = {
      {"/socket2", "load /socket2"},     {"/socket", "save /socket"},
      {"/socket?x=1", "save /socket"},   {"/socket/", "files /socket/"},
      {"/SOCKET", "files /SOCKET"},      {"/Socket2", "files /Socket2"},
      {"/%73ocket", "save /socket"},     {"/socket2/", "files /socket2/"},
      {"/a/b.txt", "files /a/b.txt"},
  };
  for (const Case& c : cases) {
    // A new connection per case keeps one case's unread bytes out of the next.
    RawClient client(server.port());
    client.send(std::string("GET ") + c.target + " HTTP/1.1\r\nHost: h\r\n\r\n");
    std::string answer = client.readHttpAnswer();
    // The blank line in front of the body makes this a check of the whole body, not merely of its
    // ending.
    EXPECT_TRUE(answer.ends_with(std::string("\r\n\r\n") + c.body)) << c.target << "\n" << answer;
  }
}

// Cleaning works on the decoded path, so /a%2F..%2Fsocket is read as /a/../socket and becomes
// /socket. Location is escaped again: %3F must stay as it is, since a bare question mark would
// start a query. A real query is carried over, even an empty one.
TEST(ServerRouting, RedirectsUncleanPaths) {
  TestServer server(routeTable());
  struct Case {
    const char* target;
    const char* location;
  } cases[] = {
      {"//socket", "/socket"},
      {"/a/../socket", "/socket"},
      {"//socket?x=1", "/socket?x=1"},
      {"/a%2F..%2Fsocket", "/socket"},
      {"/socket/.", "/socket"},
      {"/socket2//", "/socket2/"},
      {"/../x", "/x"},
      {"/.", "/"},
      {"/..", "/"},
      {"/x/..?", "/?"},
      {"//a%20b?c", "/a%20b?c"},
      {"//a%3Fb", "/a%3Fb"},
      {"//%C3%A9$&+,:;=@~", "/%C3%A9$&+,:;=@~"},
      {"http://example.org", "http://example.org/"},
      {"http://example.org//x?q", "http://example.org/x?q"},
  };
  for (const Case& c : cases) {
    RawClient client(server.port());
    client.send(std::string("GET ") + c.target + " HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(withoutDate(client.readHttpAnswer()),
              std::string("HTTP/1.1 301 Moved Permanently\r\nLocation: ") + c.location +
                  "\r\nDate: D\r\nContent-Length: 0\r\n\r\n")
        << c.target;
  }
}

}  // namespace
