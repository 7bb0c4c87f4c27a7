// The syntax fields share: the two readings of a comma-separated list, one
// for the upgrade's tokens and one for the connection's options.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/field_syntax.hpp"

namespace http {
namespace {

Request requestWith(std::vector<Header> headers) {
  Request request;
  request.method = "GET";
  request.headers = std::move(headers);
  return request;
}

TEST(FieldSyntax, FieldValueHasToken) {
  struct Case {
    std::string value;
    bool has;
  };
  const std::vector<Case> cases = {
      {"Upgrade", true},
      {"upgrade", true},
      {"UPGRADE", true},
      {"keep-alive, Upgrade", true},
      {"keep-alive,Upgrade", true},
      {" \tUpgrade \t", true},
      {"Upgrade , keep-alive", true},
      {"keep-alive", false},
      {"", false},
      {", Upgrade", false},              // empty first element
      {"keep-alive,, Upgrade", false},   // empty element before it
      {"Upgrade;x", false},              // neither blank nor "," after the token
      {"keep-alive;x, Upgrade", false},  // given up at the first bad element
      {"Upgrade x", false},
      {"Upgradex", false},
      {"\"Upgrade\"", false},
      {"keep-alive, Upgrade,", true},    // found before the trailing comma
  };
  for (const Case& c : cases) EXPECT_EQ(fieldValueHasToken(c.value, "upgrade"), c.has) << "[" << c.value << "]";
}

TEST(FieldSyntax, HeaderHasTokenLooksAtEveryFieldOfThatName) {
  Request request = requestWith({{"connection", "keep-alive;x"}, {"Other", "upgrade"}, {"CONNECTION", "upgrade"}});
  EXPECT_TRUE(headerHasToken(request, "Connection", "upgrade"));
  EXPECT_FALSE(headerHasToken(request, "Upgrade", "upgrade"));
  Request versions = requestWith({{"Sec-WebSocket-Version", "8, 13"}});
  EXPECT_TRUE(headerHasToken(versions, "sec-websocket-version", "13"));
  EXPECT_FALSE(headerHasToken(requestWith({{"Sec-WebSocket-Version", "8"}}), "Sec-WebSocket-Version", "13"));
}

// The connection's options are read as a list's recipient reads one: empty
// members and members that are no token are passed over, where the
// upgrade's reading gives the field up.
TEST(FieldSyntax, ListHasMemberPassesOverWhatTheUpgradeRefuses) {
  struct Case {
    std::string value;
    bool member;
    bool token;  // what headerHasToken says of the same field
  };
  const std::vector<Case> cases = {
      {"close", true, true},
      {"Keep-Alive, CLOSE", true, true},
      {" \tclose \t", true, true},
      {", close", true, false},
      {"keep-alive,, close", true, false},
      {"x;y, close", true, false},
      {"close;x", false, false},
      {"closed", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    const Request request = requestWith({{"Connection", c.value}});
    EXPECT_EQ(listHasMember(request, "connection", "close"), c.member) << "[" << c.value << "]";
    EXPECT_EQ(headerHasToken(request, "connection", "close"), c.token) << "[" << c.value << "]";
  }
}

}  // namespace
}  // namespace http
