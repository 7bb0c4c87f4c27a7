#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "channel/json.hpp"
#include "channel/json_scanner.hpp"
#include "channel/json_value_reader.hpp"

namespace channel {
namespace {

std::string nestedArrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// A menu object whose unmatched key holds `depth` arrays nested in one another.
std::string menuHolding(std::size_t depth) {
  return "{\"x\":" + nestedArrays(depth) + ",\"Menu\":\"n\"}";
}

TEST(JsonDepth, TenThousandOpenAtOnceIsTheLimit) {
  const DecodedMenu deepest = decodeMenu(menuHolding(9999));
  EXPECT_EQ(deepest.status, DecodeStatus::ok);
  EXPECT_EQ(deepest.Menu, "n");
  const DecodedMenu tooDeep = decodeMenu(menuHolding(10000));
  EXPECT_EQ(tooDeep.status, DecodeStatus::syntaxFailure);
  EXPECT_FALSE(tooDeep.Menu);

  EXPECT_EQ(decodeMealList(nestedArrays(10000)).status, DecodeStatus::typeFailure);
  EXPECT_EQ(decodeMealList(nestedArrays(10001)).status, DecodeStatus::syntaxFailure);
}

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

void* runTask(void* task) {
  (*static_cast<std::function<void()>*>(task))();
  return nullptr;
}

// Runs `task` on a thread with a stack far smaller than a coroutine's frame
// budget would ever be, so any recursion over nesting would crash here.
void onSmallStack(std::function<void()> task) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, runTask, &task), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
}

TEST(JsonDepth, DeepValuesNeedNoDeepStack) {
  const std::string menu = menuHolding(9999);
  const std::string list = "[" + std::string(9999, '{') + "]";  // fails late, after deep scanning
  const std::string objects = [] {
    std::string text;
    for (int k = 0; k < 9999; ++k) text += "{\"a\":";
    return "[" + text + "1" + std::string(9999, '}') + "]";
  }();
  DecodeStatus menuStatus{};
  DecodeStatus listStatus{};
  DecodeStatus objectsStatus{};
  onSmallStack([&] {
    menuStatus = decodeMenu(menu).status;
    listStatus = decodeMealList(list).status;
    objectsStatus = decodeMealList(objects).status;
  });
  EXPECT_EQ(menuStatus, DecodeStatus::ok);
  EXPECT_EQ(listStatus, DecodeStatus::syntaxFailure);
  EXPECT_EQ(objectsStatus, DecodeStatus::ok);
}

}  // namespace
}  // namespace channel
