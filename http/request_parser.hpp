#pragma once
// Pure parsing of a request head: no sockets, no copies of the input.
//
// HeadEndScanner is the one place that decides where a head ends; it takes
// the bytes as they arrive and looks at each once. parseRequestHead takes
// the whole head it found and gives the request, or the answer that the
// server gives by itself to a head at fault.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "http/answers.hpp"
#include "http/request.hpp"

namespace http {

// How the body that follows the head is delimited.
struct BodyFraming {
  enum class Kind { none, length, chunked } kind = Kind::none;
  std::uint64_t length = 0;  // for Kind::length
};

// What a whole head says beyond the request: how the body that follows is
// framed and whether the client waits for "100 Continue"; or the server's own
// answer to a head at fault.
struct HeadParse {
  std::optional<Answer> refusal;
  BodyFraming framing;
  bool expectContinue = false;
};

inline constexpr std::size_t maxHeadBytes = 1048576 + 4096;

// Where a head ends: at the first empty line (CRLF or a bare LF) after the
// request line; empty lines before the request line are passed over. Each
// call takes every byte received for this head so far (those of earlier
// calls first) and resumes where the last call stopped, so a head that
// arrives in any number of pieces costs one pass over its bytes.
class HeadEndScanner {
 public:
  enum class Status { complete, tooLarge, needMore };
  Status scan(std::string_view received);
  std::size_t headLength() const { return headLength_; }  // once complete

 private:
  enum class State { lineStart, crAtLineStart, inLine, done };
  State state_ = State::lineStart;
  bool requestLineSeen_ = false;
  std::size_t scanned_ = 0;
  std::size_t headLength_ = 0;
};

// Parses a whole head as HeadEndScanner found it, its final empty line
// included, into `request` (views into `head`). Every check of the head
// itself is made here: syntax, version, Host, header names and values,
// framing fields, Expect.
HeadParse parseRequestHead(std::string_view head, Request& request);

// Incremental reader of a chunked body that discards the data: fed the bytes
// that follow what it has already taken, it says how many it consumed and
// whether the body has ended or is malformed.
class ChunkedSkipper {
 public:
  enum class Status { needMore, done, malformed };
  struct Step {
    Status status;
    std::size_t consumed;
  };
  // On done, `consumed` ends just past the body's final CRLF; once done or
  // malformed, later calls consume nothing and say the same again.
  Step feed(std::string_view bytes);

  // Trailer fields are read only to be dropped: more than this is refused.
  static constexpr std::size_t maxTrailerBytes = 65536;

 private:
  enum class State { size, extensionBlanks, extension, sizeLf, data, dataCr, dataLf,
                     trailerLineStart, trailer, trailerLf, finalLf, done, failed } state_ = State::size;
  std::uint64_t remaining_ = 0;
  int sizeDigits_ = 0;
  std::size_t trailerBytes_ = 0;
};

}  // namespace http
