/*
 * Tests the frame header code on plain bytes, without a connection: parseFrameStart splits the
 * first two bytes, frameFaults judges the result, extendedLengthSize and payloadLength read longer
 * lengths, and the last tests cover writing a header and removing the mask.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ws/ws_frame.hpp"

using namespace ws;

namespace {

// The first two bytes of a frame, whether a fragmented message is open before it, and the faults
// expected, joined by a comma and a space; an empty text means a legal frame.
struct FaultCase {
  std::uint8_t first, second;
  bool inProgress;
  std::string faults;
};

TEST(WsFrame, FaultsAreCollectedInTableOrder) {
  // 0xA3 is 1010 0011 in binary: FIN and RSV2 set, opcode 3. With 0x05 the mask bit is clear too,
  // so three faults are joined, reserved bits first, then opcode, then mask.
  const std::vector<FaultCase> cases = {
      {0x81, 0x85, false, ""},                                  // masked text
      {0x01, 0x85, true, "data before FIN"},                    // text while fragmented
      {0x02, 0x85, true, "data before FIN"},                    // binary likewise
      {0x80, 0x85, false, "continuation after FIN"},            // nothing in progress
      {0x80, 0x85, true, ""},                                   // continuation in progress
      {0x81, 0x05, false, "bad MASK"},
      {0xC1, 0x85, false, "RSV1 set"},
      {0xA1, 0x85, false, "RSV2 set"},
      {0x91, 0x85, false, "RSV3 set"},
      {0xA3, 0x05, false, "RSV2 set, bad opcode 3, bad MASK"},
      {0xF7, 0x05, true, "RSV1 set, RSV2 set, RSV3 set, bad opcode 7, bad MASK"},
      {0x8B, 0x80, false, "bad opcode 11"},
      {0x8F, 0x80, false, "bad opcode 15"},
      {0x89, 0xFE, false, "len > 125 for control"},
      {0x88, 0xFF, false, "len > 125 for control"},
      {0x09, 0xFE, false, "len > 125 for control"},             // length wins over FIN
      {0x09, 0x85, false, "FIN not set on control"},
      {0x8A, 0xFD, true, ""},                                   // pong of 125 between fragments
      {0x88, 0x80, false, ""},
  };
  for (const FaultCase& c : cases) {
    WsFrameStart start = parseFrameStart(c.first, c.second);
    EXPECT_EQ(frameFaults(start, c.inProgress), c.faults)
        << std::hex << int(c.first) << " " << int(c.second) << " inProgress " << c.inProgress;
  }
}

TEST(WsFrame, ParsesFrameStart) {
  // 0xFE is the mask bit plus 126, and length7 keeps the raw 126, which says that two length bytes
  // follow.
  WsFrameStart start = parseFrameStart(0x82, 0xFE);
  EXPECT_TRUE(start.fin);
  EXPECT_EQ(start.opcode, wsOpcode::binary);
  EXPECT_TRUE(start.masked);
  EXPECT_EQ(start.length7, 126);
  EXPECT_FALSE(start.rsv1 || start.rsv2 || start.rsv3);
}

TEST(WsFrame, PayloadLengthForms) {
  // A length of 125 or less is complete in itself, so these bytes have no part in the result.
  const std::uint8_t none[1] = {0};
  EXPECT_EQ(payloadLength(125, none), 125u);
  const std::uint8_t sixteen[2] = {0x00, 0x05};  // longer form than needed is fine
  EXPECT_EQ(extendedLengthSize(126), 2u);
  EXPECT_EQ(payloadLength(126, sixteen), 5u);
  const std::uint8_t big[8] = {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(extendedLengthSize(127), 8u);
  EXPECT_EQ(payloadLength(127, big), 0x7FFFFFFFFFFFFFFFull);
  // The top bit must be clear, so 0x7FFFFFFFFFFFFFFF above is the largest length accepted and this
  // one gives nothing.
  const std::uint8_t topBit[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(payloadLength(127, topBit), std::nullopt);
}

TEST(WsFrame, WritesShortestHeader) {
  struct Case {
    bool fin;
    std::uint8_t opcode;
    std::uint64_t length;
    std::vector<std::uint8_t> bytes;
  };
  // The form changes between 125 and 126 and between 65535 and 65536. 70000 is 0x11170, so its
  // eight length bytes end in 01 11 70.
  const std::vector<Case> cases = {
      {true, wsOpcode::text, 3, {0x81, 0x03}},
      {true, wsOpcode::close, 0, {0x88, 0x00}},
      {false, wsOpcode::text, 125, {0x01, 125}},
      {true, wsOpcode::continuation, 126, {0x80, 126, 0x00, 126}},
      {true, wsOpcode::text, 1024, {0x81, 126, 0x04, 0x00}},
      {false, wsOpcode::text, 65535, {0x01, 126, 0xFF, 0xFF}},
      {false, wsOpcode::text, 65536, {0x01, 127, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00}},
      {false, wsOpcode::text, 70000, {0x01, 127, 0, 0, 0, 0, 0, 0x01, 0x11, 0x70}},
  };
  for (const Case& c : cases) {
    std::uint8_t out[maxServerHeaderSize];
    std::size_t size = writeFrameHeader(out, c.fin, c.opcode, c.length);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + size), c.bytes) << c.length;
  }
}

TEST(WsFrame, UnmasksFromAnyOffset) {
  const WsMaskKey key{0x37, 0xFA, 0x21, 0x3D};
  // RFC 6455 5.7: a masked "Hello".
  std::string masked = "\x7f\x9f\x4d\x51\x58";
  unmaskPayload(masked.data(), masked.size(), key, 0);
  EXPECT_EQ(masked, "Hello");
  // The same payload in two pieces: the key continues where the first ended.
  std::string first = "\x7f\x9f\x4d", second = "\x51\x58";
  unmaskPayload(first.data(), first.size(), key, 0);
  // The offset picks the key byte: 0x51 is byte 3 of the payload, and 0x51 xor 0x3D gives l.
  // Starting again at 0 would use 0x37 and give f.
  unmaskPayload(second.data(), second.size(), key, 3);
  EXPECT_EQ(first + second, "Hello");
}

}  // namespace
