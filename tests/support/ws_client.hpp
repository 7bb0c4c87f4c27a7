#pragma once
// The client side of the WebSocket tests: the upgrade request, masked frames
// built byte by byte (broken ones too), and the server's frames read exactly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/test_server.hpp"

namespace testing_support {

inline constexpr std::string_view sampleKey = "dGhlIHNhbXBsZSBub25jZQ==";
inline constexpr std::string_view sampleAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

inline std::string upgradeRequest(std::string_view path = "/socket", std::string_view extraFields = "") {
  std::string request = "GET ";
  request += path;
  request +=
      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: ";
  request += sampleKey;
  request += "\r\n";
  request += extraFields;
  request += "\r\n";
  return request;
}

inline std::string switchingProtocolsAnswer() {
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
         std::string(sampleAccept) + "\r\n\r\n";
}

// A client frame: `first` is the whole first byte (FIN, RSV bits, opcode).
// `lengthBytes` forces a length form (0, 2 or 8); -1 picks the shortest.
inline std::string clientFrame(std::uint8_t first, std::string_view payload, bool masked = true,
                               int lengthBytes = -1) {
  static constexpr std::uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
  std::uint64_t size = payload.size();
  if (lengthBytes < 0) lengthBytes = size <= 125 ? 0 : size <= 0xFFFF ? 2 : 8;
  std::string frame(1, static_cast<char>(first));
  std::uint8_t maskBit = masked ? 0x80 : 0x00;
  if (lengthBytes == 0) {
    frame += static_cast<char>(maskBit | size);
  } else {
    frame += static_cast<char>(maskBit | (lengthBytes == 2 ? 126 : 127));
    for (int i = lengthBytes - 1; i >= 0; --i) frame += static_cast<char>((size >> (8 * i)) & 0xFF);
  }
  if (!masked) return frame + std::string(payload);
  frame.append(reinterpret_cast<const char*>(key), 4);
  for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ key[i % 4]);
  return frame;
}

inline std::string textFrame(std::string_view payload) { return clientFrame(0x81, payload); }

// A close payload: the status code, then the reason.
inline std::string closePayload(unsigned code, std::string_view reason = "") {
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} + std::string(reason);
}

struct ServerFrame {
  std::string header;  // exactly as received
  std::string payload;
  bool fin() const { return (static_cast<std::uint8_t>(header[0]) & 0x80) != 0; }
  int opcode() const { return static_cast<std::uint8_t>(header[0]) & 0x0F; }
  std::string bytes() const { return header + payload; }
};

// The next frame from the server, or nothing when the connection ends first.
inline std::optional<ServerFrame> readServerFrame(RawClient& client) {
  ServerFrame frame;
  frame.header = client.readExactly(2);
  if (frame.header.size() < 2) return std::nullopt;
  std::uint64_t length = static_cast<std::uint8_t>(frame.header[1]) & 0x7F;
  std::size_t extended = length == 126 ? 2 : length == 127 ? 8 : 0;
  if (extended > 0) {
    std::string bytes = client.readExactly(extended);
    if (bytes.size() < extended) return std::nullopt;
    frame.header += bytes;
    length = 0;
    for (char c : bytes) length = (length << 8) | static_cast<std::uint8_t>(c);
  }
  frame.payload = client.readExactly(length);
  if (frame.payload.size() < length) return std::nullopt;
  return frame;
}

// The payload of one whole message, its frames' headers appended to `headers`.
inline std::optional<std::string> readServerMessage(RawClient& client, std::string* headers = nullptr) {
  std::string payload;
  for (;;) {
    std::optional<ServerFrame> frame = readServerFrame(client);
    if (!frame) return std::nullopt;
    if (headers) *headers += frame->header;
    payload += frame->payload;
    if (frame->fin()) return payload;
  }
}

}  // namespace testing_support
