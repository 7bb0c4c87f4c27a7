#include <gtest/gtest.h>

#include <string>

#include "json/json_scanner.hpp"

namespace json {
namespace {

using Result = JsonScanner::Result;

struct ScanCase {
  std::string held;
  Result whole;         // scan() over every byte at once
  Result finished;      // then finish()
  std::size_t end = 0;  // valueEnd() when finished is complete
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.held.substr(0, 60); }

class ScannerCases : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScannerCases, FindsEndOfFirstValue) {
  JsonScanner scanner;
  EXPECT_EQ(scanner.scan(GetParam().held), GetParam().whole);
  EXPECT_EQ(scanner.finish(GetParam().held), GetParam().finished);
  if (GetParam().finished == Result::complete) {
    EXPECT_EQ(scanner.valueEnd(), GetParam().end);
  }
}

// Fed one byte more at a time, it stops at the same place with the same verdict.
TEST_P(ScannerCases, ByteByByteAgreesWithWhole) {
  const std::string& held = GetParam().held;
  JsonScanner scanner;
  Result result = Result::needMore;
  for (std::size_t k = 0; k <= held.size() && result == Result::needMore; ++k) {
    result = scanner.scan(std::string_view(held).substr(0, k));
  }
  EXPECT_EQ(result, GetParam().whole);
  EXPECT_EQ(scanner.finish(held), GetParam().finished);
  if (GetParam().finished == Result::complete) {
    EXPECT_EQ(scanner.valueEnd(), GetParam().end);
  }
}

constexpr auto more = Result::needMore;
constexpr auto done = Result::complete;
constexpr auto bad = Result::syntaxFailure;

INSTANTIATE_TEST_SUITE_P(Json, ScannerCases, ::testing::Values(
    ScanCase{"", more, bad},
    ScanCase{" \t\r\n", more, bad},
    ScanCase{"{", more, bad},
    ScanCase{"{\"a\":[1,2", more, bad},
    ScanCase{"{\"a\":\"x\\", more, bad},
    ScanCase{"\"\\u00", more, bad},
    ScanCase{"{}", done, done, 2},
    ScanCase{"  {} ", done, done, 4},
    ScanCase{"[1, {\"a\": [true, false, null]}, \"]\"]xyz", done, done, 36},
    ScanCase{"{\"a\":1}{", done, done, 7},
    ScanCase{"\"a\\\"b\"rest", done, done, 6},
    // A literal ends with its last letter; a number when a byte cannot continue it.
    ScanCase{"true", done, done, 4},
    ScanCase{" nullnull", done, done, 5},
    ScanCase{"tru", more, bad},
    ScanCase{"trUe", bad, bad},
    ScanCase{"12", more, done, 2},
    ScanCase{"-0.5e+7", more, done, 7},
    ScanCase{"12 ", done, done, 2},
    ScanCase{"12]", done, done, 2},
    ScanCase{"0123", done, done, 1},
    ScanCase{"-", more, bad},
    ScanCase{"1.", more, bad},
    ScanCase{"1.x", bad, bad},
    ScanCase{"1e", more, bad},
    ScanCase{"1e-", more, bad},
    ScanCase{"[12", more, bad},
    ScanCase{"[12 ]", done, done, 5},
    ScanCase{"[01]", bad, bad},
    ScanCase{"[1 2]", bad, bad},
    ScanCase{"{\"a\" 1}", bad, bad},
    ScanCase{"{\"a\":1,}", bad, bad},
    ScanCase{"[1,]", bad, bad},
    ScanCase{"[}", bad, bad},
    ScanCase{"{]", bad, bad},
    ScanCase{"\"a\x01\"", bad, bad},
    ScanCase{"\"\xFF\x7F\"", done, done, 4},
    ScanCase{"\"\\a\"", bad, bad},
    ScanCase{"\xEF\xBB\xBF[]", bad, bad}));

TEST(JsonScanner, NestingLimitCountsTheOutermost) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  JsonScanner atLimit;
  EXPECT_EQ(atLimit.scan(nested(jsonMaxDepth)), Result::complete);
  EXPECT_EQ(atLimit.valueEnd(), 2 * jsonMaxDepth);
  JsonScanner pastLimit;
  EXPECT_EQ(pastLimit.scan(std::string(jsonMaxDepth + 1, '[')), Result::syntaxFailure);
  JsonScanner mixed;
  std::string alternating;
  for (std::size_t k = 0; k < jsonMaxDepth; ++k) alternating += k % 3 == 0 ? "{\"k\":" : "[";
  std::string closing;
  for (std::size_t k = jsonMaxDepth; k-- > 0;) closing += k % 3 == 0 ? "}" : "]";
  EXPECT_EQ(mixed.scan(alternating + "0" + closing), Result::complete);
}

// A large message fed a byte at a time finishes quickly only if no call rescans.
TEST(JsonScanner, ResumesWithoutRescanning) {
  const std::string held = "[\"" + std::string(1 << 20, 'a') + "\"]";
  JsonScanner scanner;
  for (std::size_t k = 0; k < held.size(); ++k) {
    ASSERT_EQ(scanner.scan(std::string_view(held).substr(0, k)), Result::needMore);
  }
  EXPECT_EQ(scanner.scan(held), Result::complete);
  EXPECT_EQ(scanner.valueEnd(), held.size());
}

}  // namespace
}  // namespace json
