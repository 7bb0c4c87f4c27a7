/*
 * Calls the close-frame functions directly, without a connection: which codes are valid, what
 * answers a peer's close payload, and how an error payload stays within its limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ws/ws_close.hpp"

using namespace ws;

namespace {

// The code goes high byte first, as on the wire: 1000 is 0x03E8 and gives the bytes 03 E8.
std::string withCode(unsigned code, std::string reason = "") {
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} + reason;
}

TEST(WsClose, ValidCodes) {
  const std::vector<unsigned> valid = {1000, 1001, 1002, 1003, 1007, 1010, 1013, 3000, 4000, 4999};
  const std::vector<unsigned> invalid = {0, 999, 1004, 1005, 1006, 1014, 1015, 1016, 2999, 5000, 65535};
  for (unsigned code : valid) EXPECT_TRUE(validCloseCode(static_cast<std::uint16_t>(code))) << code;
  for (unsigned code : invalid) EXPECT_FALSE(validCloseCode(static_cast<std::uint16_t>(code))) << code;
}

TEST(WsClose, ReplyToPeerClose) {
  struct Case {
    std::string payload;
    std::string reply;
    std::string fault;
  };
  // A payload shorter than two bytes holds no code and gets an empty reply without a fault. A
  // valid code comes back without its reason.
  const std::vector<Case> cases = {
      {"", "", ""},
      {"\x03", "", ""},
      {withCode(1000, "bye"), withCode(1000), ""},
      {withCode(4000), withCode(4000), ""},
      {withCode(1001, "caf\xC3\xA9"), withCode(1001), ""},
      {withCode(1005), withCode(1002, "bad close code 1005"), "bad close code 1005"},
      {withCode(999), withCode(1002, "bad close code 999"), "bad close code 999"},
      {withCode(5000, "x"), withCode(1002, "bad close code 5000"), "bad close code 5000"},
      {withCode(1000, "\xFF"), withCode(1002, "invalid utf8 payload in close frame"),
       "invalid utf8 payload in close frame"},
  };
  for (const Case& c : cases) {
    WsCloseReply reply = closeReplyFor(c.payload);
    EXPECT_EQ(reply.payload, c.reply) << c.fault;
    EXPECT_EQ(reply.protocolError, c.fault);
  }
}

TEST(WsClose, ProtocolErrorPayloadIsCutTo125Bytes) {
  // The literal is split because a hex escape takes in the hex digits after it, and the b and a of
  // bad are hex digits.
  EXPECT_EQ(protocolErrorPayload("bad MASK"), std::string("\x03\xEA") + "bad MASK");
  // Two code bytes leave room for 123 of the 200 characters.
  EXPECT_EQ(protocolErrorPayload(std::string(200, 'x')).size(), 125u);
}

}  // namespace
