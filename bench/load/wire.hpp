#pragma once
// What the load generator writes and how it checks each reply, as pure byte
// logic: requests, masked client frames, and readers fed any slice of bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace loadgen {

std::string httpGet(std::string_view path, std::string_view host);
std::string wsHandshake(std::string_view path, std::string_view host);

inline constexpr std::uint8_t opContinuation = 0;
inline constexpr std::uint8_t opText = 1;
inline constexpr std::uint8_t opPing = 9;
inline constexpr std::uint8_t opPong = 10;

// A final client frame (masked, as clients must) appended to `out`.
void appendClientFrame(std::string& out, std::uint8_t opcode, std::string_view payload);

enum class Step { more, done, fault };

// Reads one HTTP/1.1 reply at a time: status 200, a Content-Length and a body
// equal to `expected`, streamed so a large body is never held.
class HttpReplyReader {
 public:
  explicit HttpReplyReader(std::string_view expected) : expected_(expected) {}
  // Consumes from `data`; `used` says how much. After done, ready for the next.
  Step feed(const char* data, std::size_t size, std::size_t& used);

 private:
  Step takeHead();
  std::string_view expected_;
  std::string head_;
  bool inBody_ = false;
  std::size_t bodyDone_ = 0;
};

// Reads the head of the 101 answer to a handshake.
class UpgradeReader {
 public:
  Step feed(const char* data, std::size_t size, std::size_t& used);

 private:
  std::string head_;
};

// Reads server frames (never masked): done at the end of each whole data
// message and of each control frame, which may stand between fragments.
class WsMessageReader {
 public:
  Step feed(const char* data, std::size_t size, std::size_t& used);
  // What was done last: a data message's first opcode and its whole payload,
  // or a control frame's.
  std::uint8_t opcode() const { return doneOpcode_; }
  const std::string& payload() const { return doneControl_ ? control_ : message_; }

 private:
  Step endFrame();
  std::string header_;
  std::uint64_t left_ = 0;
  bool inPayload_ = false;
  bool fin_ = false;
  std::uint8_t frameOpcode_ = 0;
  std::uint8_t messageOpcode_ = 0;
  bool inMessage_ = false;
  std::string message_;
  std::string control_;
  std::uint8_t doneOpcode_ = 0;
  bool doneControl_ = false;
};

}  // namespace loadgen
