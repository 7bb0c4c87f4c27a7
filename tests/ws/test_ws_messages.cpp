// Frames and messages on an open connection, over real loopback sockets:
// every byte the server writes is compared.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json_encode.hpp"
#include "tests/support/ws_client.hpp"
#include "tests/ws/ws_test_sessions.hpp"

namespace {

using testing_support::clientFrame;
using testing_support::closePayload;
using testing_support::RawClient;
using testing_support::readServerFrame;
using testing_support::readServerMessage;
using testing_support::textFrame;
using ws_test::SessionServer;

// The greeting goes in unescaped, so it must hold no quote, backslash or control character if the
// JSON is to stay valid.
std::string name(std::string_view greeting) { return "{\"Greeting\":\"" + std::string(greeting) + "\"}"; }

// An unmasked close frame, as the server sends it. The length is written as a single byte, which
// is right up to 125, the limit for control frames.
std::string closeFrame(std::string_view payload) {
  return std::string{static_cast<char>(0x88), static_cast<char>(payload.size())} + std::string(payload);
}

std::string protocolError(std::string_view faults) { return closeFrame(closePayload(1002, faults)); }

// The reply is a text frame (0x81) for binary input too. Its length counts the brackets, the
// quotes and the newline: abc gives 8.
TEST(WsMessages, EchoesNamesInTextAndBinaryMessages) {
  SessionServer server(&ws_test::echoNames);
  RawClient client(server.port());
  client.send(textFrame(name("abc")));
  EXPECT_EQ(readServerFrame(client)->bytes(), "\x81\x08[\"abc\"]\n");
  client.send(clientFrame(0x82, name("bin")));
  EXPECT_EQ(readServerFrame(client)->bytes(), "\x81\x08[\"bin\"]\n");
  // A value in several frames, with longer length forms than needed.
  client.send(clientFrame(0x01, "{\"Greet", true, 2) + clientFrame(0x00, "ing\":", true, 8) +
              clientFrame(0x80, "\"xy\"}"));
  EXPECT_EQ(readServerFrame(client)->bytes(), "\x81\x07[\"xy\"]\n");
}

TEST(WsMessages, PingsAreAnsweredBetweenAndInsideMessages) {
  SessionServer server(&ws_test::echoNames);
  RawClient client(server.port());
  // The pong sent here gets no answer: the frame after hello's pong is already the one for the
  // next ping.
  client.send(clientFrame(0x89, "hello") + clientFrame(0x8A, "ignored"));
  EXPECT_EQ(readServerFrame(client)->bytes(), "\x8A\x05hello");
  client.send(clientFrame(0x01, "{\"Greeting\":") + clientFrame(0x89, "") + clientFrame(0x80, "\"whole\"}"));
  // The explicit length keeps the zero byte, at which a plain literal would end. This pong comes
  // ahead of the reply, as the ping lies inside the message.
  EXPECT_EQ(readServerFrame(client)->bytes(), std::string("\x8A\x00", 2));
  EXPECT_EQ(readServerFrame(client)->bytes(), "\x81\x0A[\"whole\"]\n");
  EXPECT_FALSE(client.closedWithin(std::chrono::milliseconds(200)));  // idle is fine
}

TEST(WsMessages, BrokenFramesAreNamedInA1002Close) {
  struct Case {
    std::string bytes;
    std::string faults;
  };
  const std::vector<Case> cases = {
      {clientFrame(0x81, name("a"), false), "bad MASK"},
      {clientFrame(0xA3, "x", false), "RSV2 set, bad opcode 3, bad MASK"},
      {clientFrame(0xC1, name("a")), "RSV1 set"},
      {clientFrame(0x91, name("a")), "RSV3 set"},
      {clientFrame(0x8B, ""), "bad opcode 11"},
      {clientFrame(0x80, name("a")), "continuation after FIN"},
      {clientFrame(0x01, "{") + clientFrame(0x81, name("a")), "data before FIN"},
      {clientFrame(0x89, std::string(126, 'p')), "len > 125 for control"},
      {clientFrame(0x09, "p"), "FIN not set on control"},
      {clientFrame(0x88, closePayload(1005)), "bad close code 1005"},
      {clientFrame(0x88, closePayload(1006)), "bad close code 1006"},
      {clientFrame(0x88, closePayload(1015)), "bad close code 1015"},
      {clientFrame(0x88, closePayload(999)), "bad close code 999"},
      {clientFrame(0x88, closePayload(5000)), "bad close code 5000"},
      {clientFrame(0x88, closePayload(1000, "\xC0\xAF")), "invalid utf8 payload in close frame"},
  };
  for (const Case& c : cases) {
    // A broken frame ends its connection, so each case needs a server and a client of its own.
    SessionServer server(&ws_test::echoNames);
    RawClient client(server.port());
    client.send(c.bytes);
    EXPECT_EQ(client.readUntilClose(), protocolError(c.faults)) << c.faults;
    ASSERT_TRUE(server.ended());
    // Once the server has sent its close frame, a further send by the session fails with
    // closeSent.
    EXPECT_EQ(server.outcome.sendFailure, ws::WsError::closeSent);
  }
}

TEST(WsMessages, CloseFromThePeerIsAnsweredThenTheConnectionCloses) {
  struct Case {
    std::string payload;
    std::string reply;
  };
  // The code is sent back without its reason: 1000 is 03 E8, 4000 is 0F A0. A payload of one byte
  // holds no code and is answered like an empty one.
  const std::vector<Case> cases = {
      {closePayload(1000, "going away"), "\x88\x02\x03\xE8"},
      {closePayload(4000), "\x88\x02\x0F\xA0"},
      {closePayload(1001, "caf\xC3\xA9"), "\x88\x02\x03\xE9"},
      {"", std::string("\x88\x00", 2)},
      {"\x03", std::string("\x88\x00", 2)},
  };
  for (const Case& c : cases) {
    SessionServer server(&ws_test::echoNames);
    RawClient client(server.port());
    client.send(clientFrame(0x88, c.payload));
    EXPECT_EQ(client.readUntilClose(), c.reply);
    ASSERT_TRUE(server.ended());
    EXPECT_TRUE(server.outcome.readFailure);
  }
}

TEST(WsMessages, FailuresWithoutCloseFrame) {
  // None of these gets a close frame; the connection just ends. In the first, FF is the mask bit
  // plus 127, so eight length bytes follow, and the first of them, 80, has the top bit set. The {]
  // case comes with FIN clear, so it must fail without waiting for the rest of the message.
  const std::vector<std::string> cases = {
      // a 64-bit length with its top bit set
      std::string("\x81\xFF\x80\x00\x00\x00\x00\x00\x00\x01", 10),
      // an empty message, and one of white space only: nothing to decode
      textFrame(""),
      textFrame(" \n\t "),
      // a syntax failure before the end of the message
      clientFrame(0x01, "{]") ,
      // a value cut off by the end of the message
      textFrame("{\"Greeting\":\"a\""),
  };
  for (const std::string& bytes : cases) {
    SessionServer server(&ws_test::echoNames);
    RawClient client(server.port());
    client.send(bytes);
    EXPECT_EQ(client.readUntilClose(), "") << bytes.size();
    ASSERT_TRUE(server.ended());
    EXPECT_FALSE(server.outcome.sendFailure);
  }
}

TEST(WsMessages, TheValueIsDecodedAsSoonAsItIsComplete) {
  SessionServer server(&ws_test::echoNames);
  RawClient client(server.port());
  // The reply comes while the message is still unfinished ...
  client.send(clientFrame(0x01, name("first") + " trailing junk ["));
  EXPECT_EQ(readServerFrame(client)->bytes(), "\x81\x0A[\"first\"]\n");
  // ... its rest is skipped by the next read, control frames still answered ...
  client.send(clientFrame(0x00, "more junk") + clientFrame(0x89, "p") + clientFrame(0x80, "end"));
  // The closing braces after the value are left over again, and the next read has to skip them
  // before it sees null.
  client.send(textFrame(name("second") + "}}}"));
  EXPECT_EQ(readServerFrame(client)->bytes(), "\x8A\x01p");
  EXPECT_EQ(readServerFrame(client)->bytes(), "\x81\x0B[\"second\"]\n");
  // ... and a number ends with its message.
  client.send(textFrame("null"));
  // Decoding null leaves the name empty, so the reply is an empty string in a list, five bytes
  // with the newline.
  EXPECT_EQ(readServerFrame(client)->bytes(), "\x81\x05[\"\"]\n");
}

TEST(WsMessages, ABrokenFrameAfterTheValueFailsTheNextRead) {
  SessionServer server(&ws_test::echoNames);
  RawClient client(server.port());
  client.send(clientFrame(0x01, name("a")));
  EXPECT_EQ(readServerFrame(client)->bytes(), "\x81\x06[\"a\"]\n");
  // The value was complete and answered, so the unmasked frame is met while the next read skips
  // the rest of the message.
  client.send(clientFrame(0x80, "rest", false));
  EXPECT_EQ(client.readUntilClose(), protocolError("bad MASK"));
}

TEST(WsMessages, MessagesOfSeveralMegabytes) {
  const std::string big(5 << 20, 'm');
  const std::string expected = json::encodeLineList({big});
  SessionServer server(&ws_test::echoNames);
  RawClient client(server.port());

  client.send(textFrame(name(big)));
  std::string headers;
  EXPECT_EQ(readServerMessage(client, &headers), expected);

  const std::string payload = name(big);
  std::string frames;
  for (std::size_t at = 0; at < payload.size(); at += 4000) {
    // The first piece carries the text opcode, later ones opcode 0, the last one FIN. The payload
    // is 5242880 + 15 bytes, which makes 1311 frames, the last with 2895 bytes.
    bool first = at == 0, last = at + 4000 >= payload.size();
    frames += clientFrame(static_cast<std::uint8_t>((last ? 0x80 : 0x00) | (first ? 0x01 : 0x00)),
                          std::string_view(payload).substr(at, 4000));
  }
  client.send(frames);
  EXPECT_EQ(readServerMessage(client), expected);
}

TEST(WsMessages, AValueStillOpenAfter64MiBFailsTheRead) {
  SessionServer server(&ws_test::echoNames);
  RawClient client(server.port());
  const std::string chunk(1 << 20, 'x');
  client.send(clientFrame(0x01, "{\"Greeting\":\""));
  asio::error_code error;
  // 80 chunks of 1 MiB go past the 64 MiB limit. The loop stops at the first failed write, and the
  // error_code overload is used because client.send would throw there.
  for (int i = 0; i < 80 && !error; ++i) {
    std::string frame = clientFrame(0x00, chunk);
    asio::write(client.socket(), asio::buffer(frame), error);
  }
  EXPECT_TRUE(server.ended());
  EXPECT_EQ(server.outcome.readFailure, ws::WsError::messageTooLong);
  EXPECT_FALSE(server.outcome.sendFailure);  // no close frame
}

TEST(WsMessages, ReplyFramingByTextLength) {
  struct Case {
    std::size_t length;
    std::string headers;
  };
  // 1024 bytes still fit one frame. 2076 is cut into 1024, 1024 and 28 (0x1C), but 2077 goes out
  // as one frame of 0x081D bytes closed by an empty final one. Explicit lengths keep the zero
  // bytes in the literals.
  const std::vector<Case> cases = {
      {3, "\x81\x03"},
      {5, "\x81\x05"},
      {1024, std::string("\x81\x7E\x04\x00", 4)},
      {1025, std::string("\x01\x7E\x04\x00", 4) + "\x80\x01"},
      {2048, std::string("\x01\x7E\x04\x00", 4) + std::string("\x80\x7E\x04\x00", 4)},
      {2076, std::string("\x01\x7E\x04\x00", 4) + std::string("\x00\x7E\x04\x00", 4) + "\x80\x1C"},
      {2077, std::string("\x01\x7E\x08\x1D", 4) + std::string("\x80\x00", 2)},
      {70000, std::string("\x01\x7F\x00\x00\x00\x00\x00\x01\x11\x70", 10) + std::string("\x80\x00", 2)},
  };
  // One connection serves all cases, so a reply must also leave nothing behind for the next.
  SessionServer server(&ws_test::repliesOfLength);
  RawClient client(server.port());
  for (const Case& c : cases) {
    client.send(textFrame(name(std::to_string(c.length))));
    std::string headers;
    std::optional<std::string> text = readServerMessage(client, &headers);
    ASSERT_TRUE(text) << c.length;
    EXPECT_EQ(headers, c.headers) << c.length;
    EXPECT_EQ(*text, json::encodeLineList(ws_test::listEncodedAs(c.length))) << c.length;
  }
}

TEST(WsMessages, SendsFailAtOnceAfterTheFirstFailure) {
  SessionServer server(&ws_test::sendAfterPeerGone);
  {
    // The inner block destroys the client, which closes its socket without a close frame while the
    // server still runs.
    RawClient client(server.port());
    client.send(textFrame(name("bye")));
  }
  ASSERT_TRUE(server.ended());
  EXPECT_TRUE(server.outcome.sendFailure);
  EXPECT_FALSE(server.outcome.laterSendSucceeded);
}

}  // namespace
