#include "ws/ws_frame.hpp"

namespace ws {

WsFrameStart parseFrameStart(std::uint8_t first, std::uint8_t second) {
  WsFrameStart start;
  start.fin = (first & 0x80) != 0;
  start.rsv1 = (first & 0x40) != 0;
  start.rsv2 = (first & 0x20) != 0;
  start.rsv3 = (first & 0x10) != 0;
  start.opcode = first & 0x0F;
  start.masked = (second & 0x80) != 0;
  start.length7 = second & 0x7F;
  return start;
}

bool isControlOpcode(std::uint8_t opcode) {
  return opcode == wsOpcode::close || opcode == wsOpcode::ping || opcode == wsOpcode::pong;
}

bool isDataOpcode(std::uint8_t opcode) {
  return opcode == wsOpcode::continuation || opcode == wsOpcode::text || opcode == wsOpcode::binary;
}

namespace {

// The one opcode rule that a frame breaks, if any.
std::string opcodeFault(const WsFrameStart& start, bool inProgress) {
  switch (start.opcode) {
    case wsOpcode::continuation:
      return inProgress ? "" : "continuation after FIN";
    case wsOpcode::text:
    case wsOpcode::binary:
      return inProgress ? "data before FIN" : "";
    case wsOpcode::close:
    case wsOpcode::ping:
    case wsOpcode::pong:
      if (start.length7 > 125) return "len > 125 for control";
      if (!start.fin) return "FIN not set on control";
      return "";
    default:
      return "bad opcode " + std::to_string(start.opcode);
  }
}

void append(std::string& faults, std::string_view fault) {
  if (fault.empty()) return;
  if (!faults.empty()) faults += ", ";
  faults += fault;
}

}  // namespace

std::string frameFaults(const WsFrameStart& start, bool inProgress) {
  std::string faults;
  if (start.rsv1) append(faults, "RSV1 set");
  if (start.rsv2) append(faults, "RSV2 set");
  if (start.rsv3) append(faults, "RSV3 set");
  append(faults, opcodeFault(start, inProgress));
  if (!start.masked) append(faults, "bad MASK");
  return faults;
}

std::size_t extendedLengthSize(std::uint8_t length7) {
  if (length7 == 126) return 2;
  if (length7 == 127) return 8;
  return 0;
}

std::optional<std::uint64_t> payloadLength(std::uint8_t length7, const std::uint8_t* extended) {
  std::size_t size = extendedLengthSize(length7);
  if (size == 0) return length7;
  std::uint64_t length = 0;
  for (std::size_t i = 0; i < size; ++i) length = (length << 8) | extended[i];
  if (length >> 63) return std::nullopt;
  return length;
}

std::size_t writeFrameHeader(std::uint8_t* out, bool fin, std::uint8_t opcode, std::uint64_t length) {
  out[0] = static_cast<std::uint8_t>((fin ? 0x80 : 0x00) | opcode);
  if (length <= 125) {
    out[1] = static_cast<std::uint8_t>(length);
    return 2;
  }
  std::size_t lengthBytes = length <= 0xFFFF ? 2 : 8;
  out[1] = lengthBytes == 2 ? 126 : 127;
  for (std::size_t i = 0; i < lengthBytes; ++i)
    out[2 + i] = static_cast<std::uint8_t>(length >> (8 * (lengthBytes - 1 - i)));
  return 2 + lengthBytes;
}

void unmaskPayload(char* data, std::size_t size, const WsMaskKey& key, std::uint64_t offset) {
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(data[i] ^ key[(offset + i) % 4]);
}

}  // namespace ws
