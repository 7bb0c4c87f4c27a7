// The WebSocket reader as real networks feed it, over a stream in memory:
// every exchange, with and without the upgrade in front, gives the same bytes
// whole, one byte at a time and cut at each of its first few hundred bytes; a
// peer that ends or vanishes at any step, or a read or write that fails at
// any step, leaves a connection that closes cleanly.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "http/connection.hpp"
#include "tests/support/paced_peer.hpp"
#include "tests/support/split_checks.hpp"
#include "tests/support/ws_client.hpp"
#include "tests/ws/ws_test_sessions.hpp"
#include "ws/ws_upgrade.hpp"

namespace {

using testing_support::clientFrame;
using testing_support::closePayload;
using testing_support::textFrame;

using Stream = testing_support::MemoryStream;
using Connection = ws::BasicWsConnection<Stream>;

asio::awaitable<void> echoOn(Stream stream) {
  co_await ws_test::echoNames(Connection(std::move(stream), ws::wsUpgrader), nullptr);
}

asio::awaitable<void> upgradeAndEcho(http::BasicResponseWriter<Stream>& writer, http::Request& request) {
  std::optional<Connection> connection = co_await ws::wsUpgrade(writer, request);
  if (!connection) co_return;
  co_await ws_test::echoNames(std::move(*connection), nullptr);
}

testing_support::ServeStream throughUpgrade() {
  auto handler = std::make_shared<const http::BasicHandler<Stream>>(
      [](http::BasicResponseWriter<Stream>& w, http::Request& r) { return upgradeAndEcho(w, r); });
  return [handler](Stream stream) { return http::serveConnection(std::move(stream), handler); };
}

std::string name(std::string_view greeting) { return "{\"Greeting\":\"" + std::string(greeting) + "\"}"; }

std::string reply(std::string_view greeting) {
  std::string text = "[\"" + std::string(greeting) + "\"]\n";
  return std::string{static_cast<char>(0x81), static_cast<char>(text.size())} + text;
}

std::string closeFrame(std::string_view payload) {
  return std::string{static_cast<char>(0x88), static_cast<char>(payload.size())} + std::string(payload);
}

struct Exchange {
  std::string name;
  std::vector<std::string> turns;  // the peer waits for the server to go quiet between turns
  std::string expected;
};

std::vector<Exchange> openConnectionExchanges() {
  return {
      {"text, binary and a fragmented value",
       {textFrame(name("abc")) + clientFrame(0x82, name("bin")) + clientFrame(0x01, "{\"Greet", true, 2) +
        clientFrame(0x00, "ing\":", true, 8) + clientFrame(0x80, "\"xy\"}")},
       reply("abc") + reply("bin") + reply("xy")},
      {"pings between and inside messages",
       {clientFrame(0x89, "hello") + clientFrame(0x8A, "ignored") + clientFrame(0x01, "{\"Greeting\":") +
        clientFrame(0x89, "") + clientFrame(0x80, "\"whole\"}")},
       "\x8A\x05hello" + std::string("\x8A\x00", 2) + reply("whole")},
      {"the value answered before its message ends",
       {clientFrame(0x01, name("first") + " trailing junk ["),
        clientFrame(0x00, "more junk") + clientFrame(0x89, "p") + clientFrame(0x80, "end") +
            textFrame(name("second") + "}}}")},
       reply("first") + "\x8A\x01p" + reply("second")},
      {"unmasked frame", {clientFrame(0x81, name("a"), false)}, closeFrame(closePayload(1002, "bad MASK"))},
      {"every fault of one header", {clientFrame(0xA3, "x", false)},
       closeFrame(closePayload(1002, "RSV2 set, bad opcode 3, bad MASK"))},
      {"data before FIN", {clientFrame(0x01, "{") + clientFrame(0x81, name("a"))},
       closeFrame(closePayload(1002, "data before FIN"))},
      {"long control frame", {clientFrame(0x89, std::string(126, 'p'))},
       closeFrame(closePayload(1002, "len > 125 for control"))},
      {"bad close code", {clientFrame(0x88, closePayload(1005))},
       closeFrame(closePayload(1002, "bad close code 1005"))},
      {"close with a reason", {clientFrame(0x88, closePayload(1000, "going away"))}, "\x88\x02\x03\xE8"},
      {"close without status", {clientFrame(0x88, "\x03")}, std::string("\x88\x00", 2)},
      {"length with its top bit set", {std::string("\x81\xFF\x80\x00\x00\x00\x00\x00\x00\x01", 10)}, ""},
      {"white space only", {textFrame(" \n\t ")}, ""},
      {"value cut off by the message's end", {textFrame("{\"Greeting\":\"a\"")}, ""},
  };
}

TEST(WsSplitDelivery, EveryExchangeGivesTheSameBytesHoweverItIsCut) {
  for (const Exchange& e : openConnectionExchanges()) {
    SCOPED_TRACE(e.name);
    testing_support::expectSameBytesHoweverCut(&echoOn, e.turns, e.expected);
  }
}

TEST(WsSplitDelivery, APeerThatStopsAtAnyStepLeavesAClosedConnection) {
  for (const Exchange& e : openConnectionExchanges()) {
    SCOPED_TRACE(e.name);
    testing_support::expectCleanEndAtEveryStop(&echoOn, e.turns);
  }
}

TEST(WsSplitDelivery, AReadOrWriteThatFailsAtAnyStepLeavesAClosedConnection) {
  for (const Exchange& e : openConnectionExchanges()) {
    SCOPED_TRACE(e.name);
    testing_support::expectCleanEndAtEveryFailure(&echoOn, e.turns);
  }
}

std::vector<Exchange> upgradeExchanges() {
  const std::string upgrade = testing_support::upgradeRequest();
  return {
      {"handshake, then messages", {upgrade, textFrame(name("hi")) + clientFrame(0x89, "p")},
       testing_support::switchingProtocolsAnswer() + reply("hi") + "\x8A\x01p"},
      {"refusal keeps the connection an HTTP one",
       {"GET /socket HTTP/1.1\r\nHost: h\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Version: 8\r\nSec-WebSocket-Key: k\r\n\r\nGET /socket HTTP/1.1\r\nHost: h\r\n\r\n"},
       "HTTP/1.1 400 Bad Request\r\nSec-Websocket-Version: 13\r\nContent-Type: text/plain; charset=utf-8\r\n"
       "X-Content-Type-Options: nosniff\r\nDate: D\r\nContent-Length: 12\r\n\r\nBad Request\n"
       "HTTP/1.1 400 Bad Request\r\nSec-Websocket-Version: 13\r\nContent-Type: text/plain; charset=utf-8\r\n"
       "X-Content-Type-Options: nosniff\r\nDate: D\r\nContent-Length: 12\r\n\r\nBad Request\n"},
      // The body was received past the head: the upgrade loses the connection,
      // judged on the request as sent, however late the body comes.
      {"upgrade with a late body",
       {upgrade.substr(0, upgrade.size() - 2) + "Content-Length: 16\r\n\r\n", std::string(16, 'Z')}, ""},
  };
}

TEST(WsSplitDelivery, UpgradeExchangesGiveTheSameBytesHoweverTheyAreCut) {
  for (const Exchange& e : upgradeExchanges()) {
    SCOPED_TRACE(e.name);
    testing_support::expectSameBytesHoweverCut(throughUpgrade(), e.turns, e.expected);
    testing_support::expectCleanEndAtEveryStop(throughUpgrade(), e.turns);
    testing_support::expectCleanEndAtEveryFailure(throughUpgrade(), e.turns);
  }
}

}  // namespace
