#pragma once
// WebSocket frame headers as pure functions over bytes: what a received
// header says and what is wrong with it, and the headers the server writes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ws {

namespace wsOpcode {
inline constexpr std::uint8_t continuation = 0;
inline constexpr std::uint8_t text = 1;
inline constexpr std::uint8_t binary = 2;
inline constexpr std::uint8_t close = 8;
inline constexpr std::uint8_t ping = 9;
inline constexpr std::uint8_t pong = 10;
}  // namespace wsOpcode

// The first two bytes of a frame.
struct WsFrameStart {
  bool fin = false;
  bool rsv1 = false;
  bool rsv2 = false;
  bool rsv3 = false;
  std::uint8_t opcode = 0;
  bool masked = false;
  std::uint8_t length7 = 0;  // 0..125, or 126 / 127 for a longer length form
};

WsFrameStart parseFrameStart(std::uint8_t first, std::uint8_t second);

bool isControlOpcode(std::uint8_t opcode);
bool isDataOpcode(std::uint8_t opcode);

// What breaks the rules in a received frame start, given whether a fragmented
// message is in progress: the fault texts joined by ", ", empty when none.
std::string frameFaults(const WsFrameStart& start, bool inProgress);

// How many length bytes follow the first two: 0, 2 or 8.
std::size_t extendedLengthSize(std::uint8_t length7);

// The payload length from the 7-bit field and the bytes that follow it
// (extendedLengthSize of them); nothing when a 64-bit length has its top bit set.
std::optional<std::uint64_t> payloadLength(std::uint8_t length7, const std::uint8_t* extended);

// The longest header the server writes: 2 bytes and a 64-bit length, no mask.
inline constexpr std::size_t maxServerHeaderSize = 10;

// Writes an unmasked header with the shortest length form; gives its size.
std::size_t writeFrameHeader(std::uint8_t* out, bool fin, std::uint8_t opcode, std::uint64_t length);

using WsMaskKey = std::array<std::uint8_t, 4>;

// Unmasks bytes that stand at `offset` within their frame's payload.
void unmaskPayload(char* data, std::size_t size, const WsMaskKey& key, std::uint64_t offset);

}  // namespace ws
