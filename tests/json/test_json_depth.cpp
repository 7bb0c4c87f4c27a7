#include <gtest/gtest.h>

#include <string>

#include "json/json_scanner.hpp"
#include "json/json_value_reader.hpp"

namespace json {
namespace {

// The reader and the scanner take a depth from whoever drives them; neither
// may index or shift past what it holds, however deep that is.
TEST(JsonDepth, ReaderOpensAnyDepthTheCallerAsksFor) {
  constexpr std::size_t depth = 70;  // past any word of bits
  const std::string text = std::string(depth, '[') + "{\"k\":[[1]]}" + std::string(depth, ']');
  JsonValueReader reader(text);
  for (std::size_t k = 0; k < depth; ++k) {
    ASSERT_EQ(reader.peek(), '[');
    ASSERT_FALSE(reader.openIsEmpty());
  }
  reader.skipValue();
  for (std::size_t k = 0; k < depth; ++k) EXPECT_FALSE(reader.nextElement()) << k;
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(reader.peek(), '\0');

  JsonValueReader wrongKind("[1}");
  ASSERT_FALSE(wrongKind.openIsEmpty());
  EXPECT_EQ(wrongKind.number(), "1");
  EXPECT_FALSE(wrongKind.nextElement());
  EXPECT_TRUE(wrongKind.failed());
}

TEST(JsonDepth, ScannerWithTheLimitOpenAroundOpensNothing) {
  const std::string deep = std::string(jsonMaxDepth + 100, '[');
  struct Case {
    std::size_t openAround;
    std::string value;
    JsonScanner::Result expected;
  } cases[] = {
      {jsonMaxDepth - 1, "[]", JsonScanner::Result::complete},
      {jsonMaxDepth - 1, "[[]]", JsonScanner::Result::syntaxFailure},
      {jsonMaxDepth, "[]", JsonScanner::Result::syntaxFailure},
      {jsonMaxDepth, "1", JsonScanner::Result::complete},
      {jsonMaxDepth + 1, deep, JsonScanner::Result::syntaxFailure},
      {std::size_t(-1), deep, JsonScanner::Result::syntaxFailure},
  };
  for (const Case& c : cases) {
    JsonScanner scanner(c.openAround);
    EXPECT_EQ(scanner.finish(c.value), c.expected) << c.openAround << " " << c.value.substr(0, 8);
  }
}

}  // namespace
}  // namespace json
