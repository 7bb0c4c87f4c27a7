#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/json_encode.hpp"
#include "plans/plan_messages.hpp"

namespace plans {
namespace {

using namespace std::string_literals;

constexpr auto ok = DecodeStatus::ok;
constexpr auto syntax = DecodeStatus::syntaxFailure;
constexpr auto type = DecodeStatus::typeFailure;

struct TextCase {
  std::string payload;
  DecodeStatus status;
  std::optional<std::string> text;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.payload; }

class MenuDecode : public ::testing::TestWithParam<TextCase> {};

TEST_P(MenuDecode, GivesStatusAndMenu) {
  const DecodedMenu decoded = decodeMenu(GetParam().payload);
  EXPECT_EQ(decoded.status, GetParam().status);
  EXPECT_EQ(decoded.Menu, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Json, MenuDecode, ::testing::Values(
    // Nothing to read.
    TextCase{"", syntax, std::nullopt},
    TextCase{"  \n\r\t ", syntax, std::nullopt},
    TextCase{"\xEF\xBB\xBF{\"Menu\":\"n\"}", syntax, std::nullopt},
    TextCase{"\v{}", syntax, std::nullopt},
    TextCase{"\f{}", syntax, std::nullopt},
    // Null and empty objects give nothing and succeed.
    TextCase{"null", ok, std::nullopt},
    TextCase{" \n null ", ok, std::nullopt},
    TextCase{"{}", ok, std::nullopt},
    TextCase{"{\"other\":\"n\"}", ok, std::nullopt},
    // Key matching.
    TextCase{"{\"Menu\":\"n\"}", ok, "n"},
    TextCase{"{\"menu\":\"n\"}", ok, "n"},
    TextCase{"{\"mEnU\":\"n\"}", ok, "n"},
    TextCase{"{\"\\u004denu\":\"n\"}", ok, "n"},
    TextCase{"{\"Menu \":\"n\"}", ok, std::nullopt},
    TextCase{"{\"Men\":\"n\"}", ok, std::nullopt},
    TextCase{"{\"Menus\":\"n\"}", ok, std::nullopt},
    TextCase{"{\"M\xC3\xA9nu\":\"n\"}", ok, std::nullopt},
    TextCase{"{\"Greeting\":\"n\"}", ok, std::nullopt},
    // Repeated keys: later non-null wins, null never removes.
    TextCase{"{\"Menu\":\"a\",\"menu\":\"b\"}", ok, "b"},
    TextCase{"{\"Menu\":\"a\",\"Menu\":null}", ok, "a"},
    TextCase{"{\"Menu\":null}", ok, std::nullopt},
    TextCase{"{\"Menu\":\"\"}", ok, ""},
    // Type failures keep what fits, before and after the wrong value.
    TextCase{"{\"Menu\":5}", type, std::nullopt},
    TextCase{"{\"Menu\":\"n\",\"Menu\":5}", type, "n"},
    TextCase{"{\"Menu\":5,\"Menu\":\"n\"}", type, "n"},
    TextCase{"{\"Menu\":[\"x\"],\"Menu\":\"n\"}", type, "n"},
    TextCase{"{\"Menu\":{\"Menu\":\"x\"}}", type, std::nullopt},
    TextCase{"{\"Menu\":true}", type, std::nullopt},
    TextCase{"\"n\"", type, std::nullopt},
    TextCase{"5", type, std::nullopt},
    TextCase{"false", type, std::nullopt},
    TextCase{"[{\"Menu\":\"n\"}]", type, std::nullopt},
    // Values of unmatched keys are ignored whatever they hold.
    TextCase{"{\"x\":[1,{\"Menu\":5},[]],\"Menu\":\"n\",\"y\":true}", ok, "n"},
    TextCase{" { \"x\" : -0.5e-3 ,\n\"Menu\"\t:\r\"n\" } ", ok, "n"},
    // Bytes after the value are never looked at.
    TextCase{"{\"Menu\":\"n\"}{\"Menu\":\"m\"}", ok, "n"},
    TextCase{"{\"Menu\":\"n\"}garbage", ok, "n"},
    TextCase{"{\"Menu\":\"n\"}[[[", ok, "n"},
    TextCase{"{\"Menu\":\"n\"}\xFF\x00"s, ok, "n"},
    TextCase{"nullx", ok, std::nullopt},
    // Syntax failures give nothing, even after a member that fit.
    TextCase{"{\"Menu\":\"n\"", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\" \"x\":1}", syntax, std::nullopt},
    TextCase{"{\"Menu\" \"n\"}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",\"x\":[1,]}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",\"x\":[,1]}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",\"x\":{\"a\"}}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",\"x\":[}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",\"x\":{]}", syntax, std::nullopt},
    TextCase{"{,}", syntax, std::nullopt},
    TextCase{"{:\"n\"}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",:\"m\"}", syntax, std::nullopt},
    TextCase{"{1:2}", syntax, std::nullopt},
    TextCase{"{'Menu':'n'}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\"/*c*/}", syntax, std::nullopt},
    TextCase{"]", syntax, std::nullopt},
    // Literals in lower case only, complete.
    TextCase{"{\"Menu\":\"n\",\"x\":True}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",\"x\":nul}", syntax, std::nullopt},
    TextCase{"nul", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",\"x\":truefalse}", syntax, std::nullopt},
    // Number grammar.
    TextCase{"{\"Menu\":\"n\",\"x\":01}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",\"x\":1.}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",\"x\":.5}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",\"x\":+1}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",\"x\":-}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",\"x\":1e}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",\"x\":1e+}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",\"x\":1.e5}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",\"x\":0x10}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",\"x\":NaN}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",\"x\":-Infinity}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\",\"x\":1E+2,\"y\":-0.0e-0,\"z\":10}", ok, "n"},
    // Strings: raw control characters and unknown escapes fail.
    TextCase{"{\"Menu\":\"a\tb\"}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"a\nb\"}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"a\x1f\"}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"a\\tb\"}", ok, "a\tb"},
    TextCase{"{\"Menu\":\"\\'\"}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"\\x41\"}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"\\u12\"}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"\\u12G4\"}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"\\U0041\"}", syntax, std::nullopt},
    TextCase{"{\"Menu\":\"n\\\"}", syntax, std::nullopt}));

class NameDecode : public ::testing::TestWithParam<TextCase> {};

TEST_P(NameDecode, UnescapesAndRepairsText) {
  const DecodedName decoded = decodeName(GetParam().payload);
  EXPECT_EQ(decoded.status, GetParam().status);
  EXPECT_EQ(decoded.Greeting, GetParam().text);
}

const std::string replacement = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(Json, NameDecode, ::testing::Values(
    TextCase{"{\"Greeting\":\"plan\"}", ok, "plan"},
    TextCase{"{\"GREETING\":\"plan\"}", ok, "plan"},
    TextCase{"{\"\\u0047reeting\":\"plan\"}", ok, "plan"},
    TextCase{"{\"Menu\":\"plan\"}", ok, std::nullopt},
    TextCase{"null", ok, std::nullopt},
    // Escapes.
    TextCase{"{\"Greeting\":\"a\\u0000b\"}", ok, "a\0b"s},
    TextCase{R"({"Greeting":"\"\\\/\b\f\n\r\t"})", ok, "\"\\/\b\f\n\r\t"},
    TextCase{R"({"Greeting":"\u00e9\u00E9\u20AC"})", ok, "\xC3\xA9\xC3\xA9\xE2\x82\xAC"},
    // Surrogate escapes: a pair gives one character, anything else U+FFFD.
    TextCase{R"({"Greeting":"\uD83D\uDE00"})", ok, "\xF0\x9F\x98\x80"},
    TextCase{R"({"Greeting":"\ud83d\ude00"})", ok, "\xF0\x9F\x98\x80"},
    TextCase{R"({"Greeting":"\uD83D"})", ok, replacement},
    TextCase{R"({"Greeting":"\uD83Dx"})", ok, replacement + "x"},
    TextCase{R"({"Greeting":"\uDE00"})", ok, replacement},
    TextCase{R"({"Greeting":"\uDE00\uD83D"})", ok, replacement + replacement},
    TextCase{R"({"Greeting":"\uD83D\uD83D\uDE00"})", ok, replacement + "\xF0\x9F\x98\x80"},
    TextCase{R"({"Greeting":"\uD83D\n"})", ok, replacement + "\n"},
    TextCase{R"({"Greeting":"\uD83D\u0041"})", ok, replacement + "A"},
    TextCase{R"({"Greeting":"\uD83D\\uDE00"})", ok, replacement + "\\uDE00"},
    // Raw bytes: well-formed UTF-8 passes, each other byte becomes U+FFFD.
    TextCase{"{\"Greeting\":\"\x7F\xC3\xA9\xEF\xBF\xBD\xF0\x9F\x98\x80\"}", ok,
             "\x7F\xC3\xA9\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    TextCase{"{\"Greeting\":\"a\xFF" "b\"}", ok, "a" + replacement + "b"},
    TextCase{"{\"Greeting\":\"\xE2\x82" "a\"}", ok, replacement + replacement + "a"},
    TextCase{"{\"Greeting\":\"\xC0\x80\"}", ok, replacement + replacement},
    TextCase{"{\"Greeting\":\"\xED\xA0\x80\"}", ok, replacement + replacement + replacement},
    TextCase{"{\"Greeting\":\"\xF4\x90\x80\x80\"}", ok,
             replacement + replacement + replacement + replacement},
    TextCase{"{\"Greeting\":\"\x80\xBF\"}", ok, replacement + replacement},
    TextCase{"{\"Greeting\":\"\xF0\x9F\x98\"}", ok, replacement + replacement + replacement}));

// Strings are passed eight bytes at a time. A byte that ends the run must be
// found wherever it falls in a word and whatever follows it, and no read may
// pass the end: each payload sits in a heap block of exactly its size.
TEST(JsonStrings, RunEndsAtEveryOffsetOfAWord) {
  struct Stop {
    std::string raw;
    std::optional<std::string> text;  // nothing: a syntax failure
  };
  const Stop stops[] = {{"\\n", "\n"},          {"\\\"", "\""},      {"\\\\", "\\"},
                        {"\\u00e9", "\xC3\xA9"}, {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", replacement},
                        {"\x01", std::nullopt},   {"\x1F", std::nullopt}};
  for (const Stop& stop : stops) {
    for (std::size_t before = 0; before < 20; ++before) {
      for (const std::size_t after : {0, 1, 7, 8, 9}) {
        const std::string a(before, 'a');
        const std::string b(after, 'b');
        const std::string payload = "{\"Greeting\":\"" + a + stop.raw + b + "\"}";
        SCOPED_TRACE(payload);
        for (std::size_t size = 0; size <= payload.size(); ++size) {
          const auto exact = std::make_unique<char[]>(size);
          std::memcpy(exact.get(), payload.data(), size);
          const DecodedName decoded = decodeName(std::string_view(exact.get(), size));
          if (size == payload.size() && stop.text) {
            EXPECT_EQ(decoded.status, ok);
            EXPECT_EQ(decoded.Greeting, a + *stop.text + b);
          } else {
            EXPECT_EQ(decoded.status, syntax);
          }
        }
      }
    }
  }
}

struct MealCase {
  std::string payload;
  DecodeStatus status;
  std::vector<std::pair<std::string, float>> items;
};

void PrintTo(const MealCase& c, std::ostream* os) { *os << c.payload; }

class MealListDecode : public ::testing::TestWithParam<MealCase> {};

TEST_P(MealListDecode, GivesItemsInOrder) {
  const DecodedMealList decoded = decodeMealList(GetParam().payload);
  EXPECT_EQ(decoded.status, GetParam().status);
  std::vector<std::pair<std::string, float>> items;
  for (const Item& item : decoded.items) items.emplace_back(item.ItemKey, item.GmWt_1);
  EXPECT_EQ(items, GetParam().items);
  // Fresh items start at positive zero, never negative zero.
  for (std::size_t k = 0; k < items.size(); ++k) {
    EXPECT_EQ(std::signbit(decoded.items[k].GmWt_1), std::signbit(GetParam().items[k].second));
  }
}

INSTANTIATE_TEST_SUITE_P(Json, MealListDecode, ::testing::Values(
    MealCase{"[]", ok, {}},
    MealCase{" [ ] ", ok, {}},
    MealCase{"null", ok, {}},
    MealCase{"", syntax, {}},
    MealCase{"[{\"ItemKey\":\"a\",\"GmWt_1\":1}", syntax, {}},
    MealCase{"[null]", ok, {{"", 0.0f}}},
    MealCase{"[{}]", ok, {{"", 0.0f}}},
    MealCase{"[{\"x\":1}]", ok, {{"", 0.0f}}},
    MealCase{"[{\"ItemKey\":null,\"GmWt_1\":null}]", ok, {{"", 0.0f}}},
    MealCase{"[{\"ItemKey\":\"egg\",\"GmWt_1\":50},{\"GmWt_1\":2.5,\"ItemKey\":\"milk\"}]", ok,
             {{"egg", 50.0f}, {"milk", 2.5f}}},
    MealCase{"[{\"itemkey\":\"a\",\"gmwt_1\":2.5}]", ok, {{"a", 2.5f}}},
    MealCase{"[{\"ITEMKEY\":\"a\",\"GMWT_1\":2.5}]", ok, {{"a", 2.5f}}},
    MealCase{"[{\"ItemKey\":\"a\",\"extra\":[{\"ItemKey\":\"b\"}],\"GmWt_1\":1}]", ok, {{"a", 1.0f}}},
    MealCase{"[{\"ItemKey\":\"a\",\"ItemKey\":null,\"GmWt_1\":3,\"GmWt_1\":null}]", ok, {{"a", 3.0f}}},
    // The Kelvin sign stands for the K of "ItemKey", raw or escaped; nothing else.
    MealCase{"[{\"Item\xE2\x84\xAA" "ey\":\"a\"}]", ok, {{"a", 0.0f}}},
    MealCase{"[{\"Item\\u212Aey\":\"a\"}]", ok, {{"a", 0.0f}}},
    MealCase{"[{\"Item\\u212aey\":\"a\"}]", ok, {{"a", 0.0f}}},
    MealCase{"[{\"\xE2\x84\xAA" "temKey\":\"a\"}]", ok, {{"", 0.0f}}},
    MealCase{"[{\"GmWt-1\":1,\"GmWt_I\":2,\"GmWt_\xC2\xB9\":3}]", ok, {{"", 0.0f}}},
    // Type failures: wrong values keep what their place held.
    MealCase{"{\"ItemKey\":\"a\"}", type, {}},
    MealCase{"\"[]\"", type, {}},
    MealCase{"[{\"GmWt_1\":\"50\"}]", type, {{"", 0.0f}}},
    MealCase{"[{\"ItemKey\":5,\"GmWt_1\":5}]", type, {{"", 5.0f}}},
    MealCase{"[{\"GmWt_1\":5,\"GmWt_1\":1e39,\"ItemKey\":\"a\"}]", type, {{"a", 5.0f}}},
    MealCase{"[{\"GmWt_1\":-1e39}]", type, {{"", 0.0f}}},
    MealCase{"[{\"ItemKey\":\"a\"},5,[{}],\"b\",{\"ItemKey\":\"c\"}]", type,
             {{"a", 0.0f}, {"", 0.0f}, {"", 0.0f}, {"", 0.0f}, {"c", 0.0f}}},
    // Numbers.
    MealCase{"[{\"GmWt_1\":1E+2},{\"GmWt_1\":-0},{\"GmWt_1\":-1e-46},{\"GmWt_1\":3.4028235e38}]", ok,
             {{"", 100.0f}, {"", -0.0f}, {"", -0.0f}, {"", 3.4028234663852886e38f}}},
    MealCase{"[{\"GmWt_1\":16777217.000000001,\"ItemKey\":\"x\"}]   trailing", ok,
             {{"x", 16777218.0f}}}));

// A sink that wants no more stops the decode: nothing after is read, not
// even to check it.
TEST(MealListDecode, StopsWhereTheSinkWantsNoMore) {
  class FirstTwo final : public ItemSink {
   public:
    bool item(const Item& item) override {
      keys.push_back(item.ItemKey);
      return keys.size() < 2;
    }
    std::vector<std::string> keys;
  } sink;
  EXPECT_EQ(decodeMealList("[{\"ItemKey\":\"a\"},{\"ItemKey\":\"b\"},{\"ItemKey\":\"c\"},", sink), DecodeStatus::ok);
  EXPECT_EQ(sink.keys, (std::vector<std::string>{"a", "b"}));
}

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

TEST(EncodeLineListRoundTrip, ReplyDecodesAsAnArrayOfTheSameTexts) {
  // A line list read back as a meal list: every string element is a type
  // failure, but the syntax always holds and nothing runs past the first line.
  const LineList lines{"x\ny", "<\x01>", "\xFF"};
  const std::string reply = json::encodeLineList(lines);
  EXPECT_EQ(reply.find('\n'), reply.size() - 1);
  const DecodedMealList decoded = decodeMealList(reply);
  EXPECT_EQ(decoded.status, DecodeStatus::typeFailure);
  EXPECT_EQ(decoded.items.size(), lines.size());
}


}  // namespace
}  // namespace plans
