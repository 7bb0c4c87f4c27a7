#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "plans/plan_reader.hpp"

namespace {

using plans::LineList;

// Hands out its bytes at most `chunk` at a time; may fail once they are out.
class MemorySource final : public plans::ByteSource {
 public:
  MemorySource(std::string bytes, std::size_t chunk, bool failAtEnd)
      : bytes_(std::move(bytes)), chunk_(chunk), failAtEnd_(failAtEnd) {}

  plans::ByteCount read(std::span<char> into) override {
    std::size_t n = std::min({into.size(), chunk_, bytes_.size() - at_});
    if (n == 0 && failAtEnd_) return {0, std::make_error_code(std::errc::io_error)};
    std::memcpy(into.data(), bytes_.data() + at_, n);
    at_ += n;
    return {n, {}};
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
  std::size_t chunk_;
  bool failAtEnd_;
};

LineList readAll(const std::string& bytes, std::size_t chunk, bool failAtEnd = false) {
  MemorySource source(bytes, chunk, failAtEnd);
  return plans::readPlanLines(source);
}

struct Case {
  const char* name;
  std::string bytes;
  LineList lines;
};

const std::string longest(65535, 'x');
const std::string tooLong(65536, 'x');

const Case cases[] = {
    {"empty file", "", {}},
    {"one line feed", "\n", {""}},
    {"lone carriage return", "\r", {""}},
    {"crlf ends read like lf", "a\r\nb\r\n", {"a", "b"}},
    {"no final line feed", "a\nb", {"a", "b"}},
    {"no line feed at all", "abc", {"abc"}},
    {"only one cr removed", "a\r\r\nb\r\r", {"a\r", "b\r"}},
    {"cr inside a line kept", "a\rb\n", {"a\rb"}},
    {"empty lines kept", "\n\na\n\n", {"", "", "a", ""}},
    {"byte order mark kept", "\xEF\xBB\xBF" "a\n", {"\xEF\xBB\xBF" "a"}},
    {"line over the first buffer", std::string(5000, 'y') + "\nb", {std::string(5000, 'y'), "b"}},
    {"longest line", "a\n" + longest + "\nb\n", {"a", longest, "b"}},
    {"longest line counts its cr", "a\n" + std::string(65534, 'x') + "\r\nb", {"a", std::string(65534, 'x'), "b"}},
    {"longest line at the end", "a\n" + longest, {"a", longest}},
    {"too long line ends the list", "a\n" + tooLong + "\nb\n", {"a"}},
    {"too long with cr", "a\n" + longest + "\r\nb\n", {"a"}},
    {"too long at the end", "a\n" + tooLong, {"a"}},
};

TEST(ReadPlanLines, FollowsTheReadBackRule) {
  for (const Case& c : cases) {
    // Whole reads, and reads that split lines and line ends at odd places.
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{7}, std::size_t{1}}) {
      EXPECT_EQ(readAll(c.bytes, chunk), c.lines) << c.name << ", chunk " << chunk;
    }
  }
}

TEST(ReadPlanLines, ReadErrorEndsLikeTheEndOfTheFile) {
  EXPECT_EQ(readAll("", 100, true), LineList{});
  EXPECT_EQ(readAll("a\nbc\r", 100, true), (LineList{"a", "bc"}));
  EXPECT_EQ(readAll("a\n" + tooLong, 100, true), LineList{"a"});
}

}  // namespace
