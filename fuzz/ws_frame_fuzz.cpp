// WebSocket frames and close payloads from arbitrary bytes. Beyond "no
// crash, no sanitizer report":
// - an open connection fed the bytes whole and in random pieces ends, and
//   writes the same bytes either way;
// - what it writes is frames a client may accept: unmasked, no reserved bit,
//   control frames whole and at most 125 bytes, a close frame last with an
//   empty payload or a code a peer may see;
// - the reply to a close payload is empty for no code, the code alone for a
//   valid one, else 1002 and a fault within 125 bytes;
// - a header the server writes reads back as what it was written from.
//
// Input: 4 bytes that seed the cut points, then what the peer sends.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "json/json_scanner.hpp"
#include "tests/support/paced_peer.hpp"
#include "ws/ws_close.hpp"
#include "ws/ws_connection.hpp"
#include "ws/ws_frame.hpp"

namespace {

using fuzz_support::require;

using Stream = testing_support::MemoryStream;

// A message whose first value is whole JSON, as the channels' decodes check
// it: the bytes held at a syntax failure depend on where the cuts fell.
std::optional<std::string> wholeValue(std::string_view value) {
  json::JsonScanner scanner;
  if (scanner.finish(value) != json::JsonScanner::Result::complete || scanner.valueEnd() != value.size())
    return std::nullopt;
  return std::string(value);
}

// Sends each value back as a list of one line; ends at the first read or
// value that fails, as the channels do.
asio::awaitable<void> echoOn(Stream stream) {
  ws::BasicWsConnection<Stream> connection(std::move(stream), ws::wsUpgrader);
  for (;;) {
    std::optional<std::optional<std::string>> value = co_await ws::wsReadMessage(connection, &wholeValue);
    if (!value || !*value) break;
    co_await ws::wsSendMessage(connection, std::vector<std::string>{**value});
  }
  ws::wsClose(connection);
}

std::uint16_t codeOf(std::string_view payload) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(payload[0]) << 8 | static_cast<unsigned char>(payload[1]));
}

// Walks the server's frames; a partial frame may end what it wrote.
void checkServerFrames(std::string_view written) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(written[k]); };
  std::size_t at = 0;
  bool closed = false;
  while (written.size() - at >= 2) {
    require(!closed);
    const ws::WsFrameStart start = ws::parseFrameStart(byte(at), byte(at + 1));
    require(!start.masked && !start.rsv1 && !start.rsv2 && !start.rsv3);
    require(ws::isControlOpcode(start.opcode) || ws::isDataOpcode(start.opcode) ||
            start.opcode == ws::wsOpcode::continuation);
    const std::size_t extended = ws::extendedLengthSize(start.length7);
    if (written.size() - at < 2 + extended) return;
    const std::optional<std::uint64_t> length =
        ws::payloadLength(start.length7, reinterpret_cast<const std::uint8_t*>(written.data()) + at + 2);
    require(length.has_value());
    if (ws::isControlOpcode(start.opcode)) require(start.fin && *length <= 125);
    at += 2 + extended;
    if (written.size() - at < *length) return;
    const std::string_view payload = written.substr(at, static_cast<std::size_t>(*length));
    if (start.opcode == ws::wsOpcode::close) {
      require(payload.size() != 1);
      if (payload.size() >= 2) require(ws::validCloseCode(codeOf(payload)));
      closed = true;
    }
    at += payload.size();
  }
}

void checkConnection(std::uint32_t seed, const std::string& sent) {
  const testing_support::ServeStream serve = &echoOn;
  testing_support::PacedRun whole = testing_support::PacedPeer(serve).run({sent}, {});
  testing_support::PacedRun pieces =
      testing_support::PacedPeer(serve).run({sent}, fuzz_support::randomCuts(seed, sent.size()));
  require(whole.serverEnded && pieces.serverEnded);
  require(whole.written == pieces.written);
  checkServerFrames(whole.written);
}

void checkCloseReply(std::string_view payload) {
  const ws::WsCloseReply reply = ws::closeReplyFor(payload);
  require(reply.payload.size() <= 125);
  if (payload.size() < 2) {
    require(reply.payload.empty() && reply.protocolError.empty());
  } else if (reply.protocolError.empty()) {
    require(ws::validCloseCode(codeOf(payload)) && reply.payload == payload.substr(0, 2));
  } else {
    require(reply.payload.size() > 2 && codeOf(reply.payload) == ws::wsProtocolErrorCode);
  }
}

void checkHeaderRoundTrip(const std::uint8_t* data) {
  const bool fin = data[0] & 0x80;
  const std::uint8_t opcode = data[0] & 0x0F;
  std::uint64_t length = 0;
  for (int i = 0; i < 8; ++i) length = length << 8 | data[i];
  length >>= data[1] % 63 + 1;  // short lengths as often as long ones; never the top bit
  std::uint8_t header[ws::maxServerHeaderSize];
  const std::size_t size = ws::writeFrameHeader(header, fin, opcode, length);
  const ws::WsFrameStart start = ws::parseFrameStart(header[0], header[1]);
  require(start.fin == fin && start.opcode == opcode && !start.masked);
  require(size == 2 + ws::extendedLengthSize(start.length7));
  require(ws::payloadLength(start.length7, header + 2) == length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  checkHeaderRoundTrip(data);
  std::string sent(reinterpret_cast<const char*>(data) + 4, size - 4);
  checkCloseReply(std::string_view(sent).substr(0, 125));
  checkConnection(fuzz_support::seedOf(data), sent);
  return 0;
}
