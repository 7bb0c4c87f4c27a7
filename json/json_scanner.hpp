#pragma once
// Finds where the first JSON value of a message ends, and whether its syntax
// holds, while the message is still arriving. It keeps only a position, the
// lexical state and one bit per open array or object, so a reader can feed it
// frame by frame without holding a tree or rescanning.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace json {

// Arrays and objects that may be open at one time, the outermost included.
inline constexpr std::size_t jsonMaxDepth = 10000;

class JsonScanner {
 public:
  enum class Result { needMore, complete, syntaxFailure };

  // `openAround`: arrays and objects already open around the value (when the
  // value is one member of a larger one); they count towards the limit, so
  // with the limit reached around it the value may open nothing.
  explicit JsonScanner(std::size_t openAround = 0)
      : depthLimit_(openAround < jsonMaxDepth ? jsonMaxDepth - openAround : 0) {}

  // `held` is every payload byte of this message received so far; it only grows
  // (earlier bytes never change). Resumes where the last call stopped: never rescans.
  Result scan(std::string_view held);
  // The message has ended: a number that was still open completes; else as scan.
  Result finish(std::string_view held);
  std::size_t valueEnd() const { return end_; }  // after complete: bytes up to the end of the first value

 private:
  enum class State : std::uint8_t {
    value,         // a value must follow
    firstElement,  // just after "[": a value or "]"
    firstKey,      // just after "{": a key or "}"
    key,           // after "," in an object: a key
    colon,         // after a key
    afterValue,    // inside a container: "," or its closing bracket
    string,        // inside a key or a string value
    escape,        // after a backslash
    hexDigits,     // inside "\u": `count_` hex digits read so far
    literal,       // inside true, false or null: `count_` letters matched
    minus,         // number states, named after what was read last
    zero,
    integer,
    point,
    fraction,
    exponentMark,
    exponentSign,
    exponent,
  };

  bool open(bool object);
  bool close(unsigned char bracket, std::size_t at);
  void valueDone(std::size_t at);
  bool startValue(unsigned char c);
  bool topIsObject() const;
  Result fail();

  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::size_t depth_ = 0;
  std::size_t depthLimit_;
  const char* literal_ = nullptr;
  State state_ = State::value;
  std::uint8_t count_ = 0;
  bool inKey_ = false;
  Result result_ = Result::needMore;
  // One bit per open container: set for an object, clear for an array. Left
  // uninitialised: a word is cleared when the first container of its 64 opens,
  // so a scanner costs nothing to make, however little it scans.
  std::array<std::uint64_t, jsonMaxDepth / 64 + 1> kinds_;
};

}  // namespace json
