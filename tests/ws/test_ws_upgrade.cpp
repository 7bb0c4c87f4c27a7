// The opening handshake through the HTTP server: the 101 answer byte for
// byte, each refusal, and a first frame that arrives with the request.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ws_client.hpp"
#include "tests/ws/ws_test_sessions.hpp"
#include "ws/ws_handshake.hpp"
#include "ws/ws_upgrade.hpp"

namespace {

using testing_support::RawClient;
using testing_support::TestServer;
using testing_support::upgradeRequest;

asio::awaitable<void> upgradeAndEcho(http::ResponseWriter& writer, http::Request& request) {
  std::optional<ws::WsConnection> connection = co_await ws::wsUpgrade(writer, request);
  if (!connection) co_return;
  co_await ws_test::echoNames(std::move(*connection), nullptr);
}

http::Handler echoChannel() {
  return [](http::ResponseWriter& writer, http::Request& request) { return upgradeAndEcho(writer, request); };
}

TEST(WsUpgrade, SampleHandshakeThenMessages) {
  TestServer server(echoChannel());
  RawClient client(server.port());
  client.send(upgradeRequest("/socket", "Sec-WebSocket-Protocol: chat\r\nSec-WebSocket-Extensions: x\r\n"));
  std::string answer = testing_support::switchingProtocolsAnswer();
  EXPECT_EQ(client.readExactly(answer.size()), answer);
  client.send(testing_support::textFrame("{\"Greeting\":\"hi\"}"));
  EXPECT_EQ(testing_support::readServerFrame(client)->bytes(), "\x81\x07[\"hi\"]\n");
}

std::string refusal(int status, std::string_view reason) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason);
}

TEST(WsUpgrade, Refusals) {
  struct Case {
    std::string request;
    int status;
    std::string reason;
  };
  const std::string rest = "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: k\r\n";
  const std::vector<Case> cases = {
      {"GET /socket HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, "Bad Request"},
      {"GET /socket HTTP/1.1\r\nHost: h\r\nConnection: Upgrade;x\r\nUpgrade: websocket\r\n" + rest + "\r\n", 400,
       "Bad Request"},
      {"GET /socket HTTP/1.1\r\nHost: h\r\nConnection: Upgrade\r\nUpgrade: websocket x\r\n" + rest + "\r\n", 400,
       "Bad Request"},
      {"POST /socket HTTP/1.1\r\nHost: h\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n" + rest +
           "Content-Length: 0\r\n\r\n",
       405, "Method Not Allowed"},
      {"GET /socket HTTP/1.1\r\nHost: h\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
       "Sec-WebSocket-Version: 8\r\nSec-WebSocket-Key: k\r\n\r\n",
       400, "Bad Request"},
      {"GET /socket HTTP/1.1\r\nHost: h\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
       "Sec-WebSocket-Version: 13\r\nOrigin: http://h:80\r\n\r\n",
       403, "Forbidden"},
      {"GET /socket HTTP/1.1\r\nHost: h\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
       "Sec-WebSocket-Version: 13\r\nOrigin: null\r\nSec-WebSocket-Key: k\r\n\r\n",
       403, "Forbidden"},
      {"GET /socket HTTP/1.1\r\nHost: h\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
       "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key:\r\n\r\n",
       400, "Bad Request"},
  };
  TestServer server(echoChannel());
  for (const Case& c : cases) {
    RawClient client(server.port());
    client.send(c.request);
    std::string answer = client.readHttpAnswer();
    const std::string body = c.reason + "\n";
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), refusal(c.status, c.reason)) << c.request;
    EXPECT_NE(answer.find("\r\nSec-Websocket-Version: 13\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\nContent-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), body) << c.request;
    // The connection stays an ordinary HTTP connection.
    EXPECT_FALSE(client.closedWithin(std::chrono::milliseconds(50)));
  }
}

TEST(WsUpgrade, AcceptsSameOriginAndOddKeys) {
  TestServer server(echoChannel());
  const std::vector<std::string> fields = {
      "Origin: http://127.0.0.1\r\n",
      "Origin: https://127.0.0.1\r\n",
  };
  for (const std::string& field : fields) {
    RawClient client(server.port());
    client.send(upgradeRequest("/socket", field));
    EXPECT_EQ(client.readExactly(testing_support::switchingProtocolsAnswer().size()),
              testing_support::switchingProtocolsAnswer())
        << field;
  }
  RawClient client(server.port());
  client.send(
      "GET /socket HTTP/1.1\r\nHost: h\r\nConnection: keep-alive, Upgrade\r\nUpgrade: WebSocket\r\n"
      "Sec-WebSocket-Version: 8, 13\r\nSec-WebSocket-Key: not base64!\r\n\r\n");
  std::string expected = testing_support::switchingProtocolsAnswer();
  expected.replace(expected.find(testing_support::sampleAccept), 28, ws::acceptValue("not base64!"));
  EXPECT_EQ(client.readExactly(expected.size()), expected);
}

TEST(WsUpgrade, AFrameSentWithTheRequestLosesTheConnection) {
  TestServer server(echoChannel());
  RawClient client(server.port());
  client.send(upgradeRequest() + testing_support::textFrame("{\"Greeting\":\"early\"}"));
  EXPECT_EQ(client.readUntilClose(), "");
}

}  // namespace
