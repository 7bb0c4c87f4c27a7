#include "bench/load/wire.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace loadgen {

std::string httpGet(std::string_view path, std::string_view host) {
  std::string out = "GET ";
  out.append(path).append(" HTTP/1.1\r\nHost: ").append(host).append("\r\n\r\n");
  return out;
}

std::string wsHandshake(std::string_view path, std::string_view host) {
  std::string out = "GET ";
  out.append(path).append(" HTTP/1.1\r\nHost: ").append(host);
  out.append(
      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  return out;
}

void appendClientFrame(std::string& out, std::uint8_t opcode, std::string_view payload) {
  static constexpr unsigned char mask[4] = {0x37, 0xfa, 0x21, 0x3d};
  out.push_back(static_cast<char>(0x80 | opcode));
  std::size_t size = payload.size();
  if (size < 126) {
    out.push_back(static_cast<char>(0x80 | size));
  } else if (size < 65536) {
    out.push_back(static_cast<char>(0x80 | 126));
    out.push_back(static_cast<char>(size >> 8));
    out.push_back(static_cast<char>(size & 0xff));
  } else {
    out.push_back(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((size >> shift) & 0xff));
  }
  out.append(reinterpret_cast<const char*>(mask), 4);
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
}

namespace {

// Moves bytes into `head` up to and including the blank line that ends a
// head; true once it is there.
bool takeHeadBytes(std::string& head, const char* data, std::size_t size, std::size_t& used) {
  used = 0;
  while (used < size) {
    head.push_back(data[used++]);
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return true;
    if (head.size() > 16384) return false;
  }
  return false;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

Step HttpReplyReader::takeHead() {
  std::string_view head(head_);
  if (!head.starts_with("HTTP/1.1 200 ")) return Step::fault;
  std::size_t length = std::string_view::npos;
  for (std::size_t line = head.find("\r\n") + 2; line < head.size();) {
    std::size_t end = head.find("\r\n", line);
    std::string_view field = head.substr(line, end - line);
    if (startsWithNoCase(field, "transfer-encoding:")) return Step::fault;
    if (startsWithNoCase(field, "content-length:")) {
      std::string value(field.substr(15));
      length = std::strtoull(value.c_str(), nullptr, 10);
    }
    line = end + 2;
  }
  if (length != expected_.size()) return Step::fault;
  inBody_ = true;
  bodyDone_ = 0;
  return expected_.empty() ? Step::done : Step::more;
}

Step HttpReplyReader::feed(const char* data, std::size_t size, std::size_t& used) {
  used = 0;
  if (!inBody_) {
    bool whole = takeHeadBytes(head_, data, size, used);
    if (!whole) return head_.size() > 16384 ? Step::fault : Step::more;
    Step step = takeHead();
    head_.clear();
    if (step != Step::more) {
      inBody_ = false;
      return step;
    }
  }
  std::size_t take = std::min(size - used, expected_.size() - bodyDone_);
  if (std::memcmp(data + used, expected_.data() + bodyDone_, take) != 0) return Step::fault;
  used += take;
  bodyDone_ += take;
  if (bodyDone_ < expected_.size()) return Step::more;
  inBody_ = false;
  return Step::done;
}

Step UpgradeReader::feed(const char* data, std::size_t size, std::size_t& used) {
  bool whole = takeHeadBytes(head_, data, size, used);
  if (!whole) return head_.size() > 16384 ? Step::fault : Step::more;
  return std::string_view(head_).starts_with("HTTP/1.1 101 ") ? Step::done : Step::fault;
}

Step WsMessageReader::endFrame() {
  inPayload_ = false;
  header_.clear();
  if (frameOpcode_ >= 8) {
    doneOpcode_ = frameOpcode_;
    doneControl_ = true;
    return Step::done;
  }
  if (!fin_) return Step::more;
  inMessage_ = false;
  doneOpcode_ = messageOpcode_;
  doneControl_ = false;
  return Step::done;
}

Step WsMessageReader::feed(const char* data, std::size_t size, std::size_t& used) {
  used = 0;
  while (used < size) {
    if (!inPayload_) {
      header_.push_back(data[used++]);
      if (header_.size() < 2) continue;
      auto first = static_cast<unsigned char>(header_[0]);
      auto second = static_cast<unsigned char>(header_[1]);
      if (second & 0x80) return Step::fault;  // servers never mask
      std::size_t length7 = second & 0x7f;
      std::size_t need = 2 + (length7 == 126 ? 2 : length7 == 127 ? 8 : 0);
      if (header_.size() < need) continue;
      std::uint64_t length = length7;
      if (need > 2) {
        length = 0;
        for (std::size_t i = 2; i < need; ++i) length = (length << 8) | static_cast<unsigned char>(header_[i]);
      }
      fin_ = first & 0x80;
      frameOpcode_ = first & 0x0f;
      if (frameOpcode_ >= 8) {
        control_.clear();
      } else if (frameOpcode_ == opContinuation) {
        if (!inMessage_) return Step::fault;
      } else {
        if (inMessage_) return Step::fault;
        inMessage_ = true;
        messageOpcode_ = frameOpcode_;
        message_.clear();
      }
      left_ = length;
      inPayload_ = true;
      if (left_ == 0) {
        Step step = endFrame();
        if (step == Step::done) return step;
      }
      continue;
    }
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left_, size - used));
    (frameOpcode_ >= 8 ? control_ : message_).append(data + used, take);
    used += take;
    left_ -= take;
    if (left_ == 0) {
      Step step = endFrame();
      if (step == Step::done) return step;
    }
  }
  return Step::more;
}

}  // namespace loadgen
