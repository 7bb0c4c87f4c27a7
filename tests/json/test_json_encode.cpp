#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "json/json_encode.hpp"

namespace json {
namespace {

using namespace std::string_literals;

struct EncodeCase {
  std::vector<std::string> lines;
  std::string reply;
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.reply; }

class EncodeLineList : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeLineList, WritesOneSafeLine) {
  EXPECT_EQ(encodeLineList(GetParam().lines), GetParam().reply);
}

// The same text from the lines held joined, made in pieces of every small
// size and a large one: its size is known first, no piece passes its room
// (an escape's six bytes at least), and the pieces make the whole reply.
TEST_P(EncodeLineList, PieceByPieceFromJoinedLinesGivesTheSameText) {
  std::string joined;
  for (const std::string& line : GetParam().lines) {
    if (line.find('\n') != std::string::npos) return;  // a joined line cannot hold one
    joined += line + '\n';
  }
  joined += std::string(100, 'p') + "<" + std::string(30, 'q') + "\n";  // a plain run cut anywhere
  const std::string whole = encodeLineList([&] {
    std::vector<std::string> lines = GetParam().lines;
    lines.push_back(std::string(100, 'p') + "<" + std::string(30, 'q'));
    return lines;
  }());
  for (std::size_t room : {1u, 2u, 5u, 6u, 7u, 13u, 64u, 100000u}) {
    LineListEncoder encoder(joined);
    const bool sizeFirst = room != 13u;  // one encoder is asked its size only once its text is made
    if (sizeFirst) {
      EXPECT_EQ(encoder.size(), whole.size()) << room;
    }
    std::string made;
    while (!encoder.done()) {
      const std::size_t before = made.size();
      encoder.next(made, room);
      EXPECT_GT(made.size(), before) << room;
      EXPECT_LE(made.size() - before, std::max(room, LineListEncoder::longestEscape)) << room;
    }
    EXPECT_EQ(made, whole) << room;
    EXPECT_EQ(encoder.size(), whole.size()) << room << ": the size counted once the text is made";
    EXPECT_LE(whole.size(), encoder.sizeAtMost());
  }
}

TEST(LineListEncoder, NoLinesIsTheEmptyArray) {
  LineListEncoder encoder("");
  std::string made;
  while (!encoder.done()) encoder.next(made, 1);
  EXPECT_EQ(made, "[]\n");
  EXPECT_EQ(encoder.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Json, EncodeLineList, ::testing::Values(
    EncodeCase{{}, "[]\n"},
    EncodeCase{{""}, "[\"\"]\n"},
    EncodeCase{{"Breakfast", "egg:50.00"}, "[\"Breakfast\",\"egg:50.00\"]\n"},
    EncodeCase{{"\"\\"}, "[\"\\\"\\\\\"]\n"},
    EncodeCase{{"a\nb\rc\td"}, "[\"a\\nb\\rc\\td\"]\n"},
    EncodeCase{{"\0\b\f\x1f\x01"s}, "[\"\\u0000\\u0008\\u000c\\u001f\\u0001\"]\n"},
    EncodeCase{{"<b>&amp;</b>"}, "[\"\\u003cb\\u003e\\u0026amp;\\u003c/b\\u003e\"]\n"},
    EncodeCase{{"a\xE2\x80\xA8" "b\xE2\x80\xA9"}, "[\"a\\u2028b\\u2029\"]\n"},
    EncodeCase{{"/\x7F"}, "[\"/\x7F\"]\n"},
    EncodeCase{{"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD"},
               "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\"]\n"},
    EncodeCase{{"\xFF"}, "[\"\\ufffd\"]\n"},
    EncodeCase{{"\xE2\x82" "a"}, "[\"\\ufffd\\ufffda\"]\n"},
    EncodeCase{{"\xED\xA0\x80"}, "[\"\\ufffd\\ufffd\\ufffd\"]\n"},
    EncodeCase{{"\xC0\xAF"}, "[\"\\ufffd\\ufffd\"]\n"},
    EncodeCase{{"\xF4\x90\x80\x80"}, "[\"\\ufffd\\ufffd\\ufffd\\ufffd\"]\n"}));

// Long lines are scanned many bytes at a time: an escaped byte is found at
// every position, in the middle of a block, at its edges and in the tail.
TEST(EncodeLongLines, FindsEachEscapeAtEveryPosition) {
  const struct {
    std::string text;
    std::string encoded;
  } specials[] = {{"\"", "\\\""}, {"\\", "\\\\"}, {"<", "\\u003c"}, {">", "\\u003e"}, {"&", "\\u0026"},
                  {"\x1f", "\\u001f"}, {" ", " "}, {"\x7f", "\x7f"}, {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", "\\ufffd"}};
  for (const auto& special : specials) {
    for (std::size_t at = 0; at < 40; ++at) {
      const std::string before(at, 'a');
      const std::string after(39 - at, 'b');
      EXPECT_EQ(encodeLineList({before + special.text + after}),
                "[\"" + before + special.encoded + after + "\"]\n")
          << special.encoded << " at " << at;
    }
  }
}

}  // namespace
}  // namespace json
