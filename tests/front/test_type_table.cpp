// The type table: media type syntax, the rules for registered types, and
// lookups by extension.

#include <gtest/gtest.h>

#include <thread>

#include "front/media_type.hpp"
#include "front/type_table.hpp"

namespace {

TEST(MediaType, ParseAndFormat) {
  struct Case {
    const char* text;
    const char* formatted;  // nullptr: not a media type
  } cases[] = {
      {"text/plain", "text/plain"},
      {"Text/HTML; Level=1", "text/html; level=1"},
      {" image/png ", "image/png"},
      {"a/b; z=1; y=\"two words\"", "a/b; y=\"two words\"; z=1"},
      {"a/b; q=\"a\\\"b\"", "a/b; q=\"a\\\"b\""},
      {"a/b;", "a/b"},
      {"a/b ; c = d", "a/b; c=d"},
      {"text", nullptr},
      {"text/", nullptr},
      {"/plain", nullptr},
      {"text/plain/x", nullptr},
      {"te xt/plain", nullptr},
      {"a/b; c", nullptr},
      {"a/b; c=", nullptr},
      {"a/b; c=\"open", nullptr},
      {"a/b; c=1; C=2", nullptr},
      {"a/b x", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<front::MediaType> parsed = front::parseMediaType(c.text);
    ASSERT_EQ(parsed.has_value(), c.formatted != nullptr);
    if (parsed) {
      EXPECT_EQ(front::formatMediaType(*parsed), c.formatted);
    }
  }
}

TEST(TypeTable, RegisteredTypeRules) {
  struct Case {
    const char* registered;
    const char* stored;  // nullptr: refused
  } cases[] = {
      {"text/plain", "text/plain; charset=utf-8"},
      {"text/X-Thing; Zed=1; alpha=\"a b\"", "text/x-thing; alpha=\"a b\"; charset=utf-8; zed=1"},
      {"text/html; charset=latin1", "text/html; charset=latin1"},
      {"TEXT/plain", "TEXT/plain"},  // only "text/" as written is rewritten
      {"application/javascript", "application/javascript"},
      {"Application/JSON", "Application/JSON"},
      {"not a type", nullptr},
      {"text/", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registered);
    std::optional<std::string> stored = front::acceptRegisteredType(c.registered);
    ASSERT_EQ(stored.has_value(), c.stored != nullptr);
    if (stored) {
      EXPECT_EQ(*stored, c.stored);
    }
  }
}

TEST(TypeTable, LookupAfterRegisteredTypes) {
  front::TypeTable table = front::buildTypeTable({
      {".css", "text/plain"},          // wins over the built-in entry
      {".js", "text/plain"},           // for scripts only a JavaScript type does
      {".MJS", "application/octet-stream"},
      {".mjs", "application/javascript"},
      {".Foo", "a/upper"},             // kept as written and in lower case
      {".foo", "a/lower"},
      {".bad", "nonsense"},            // refused
      {"x", "a/b"},                    // not an extension
      {".", "a/b"},
  });
  struct Case {
    const char* extension;
    const char* type;
  } cases[] = {
      {".css", "text/plain; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".MJS", "application/javascript"},
      {".mjs", "application/javascript"},
      {".html", "text/html; charset=utf-8"},
      {".HTML", "text/html; charset=utf-8"},
      {".Css", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".Foo", "a/upper"},
      {".FOO", "a/lower"},
      {".foo", "a/lower"},
      {".bad", ""},
      {"x", ""},
      {".", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(table.lookup(c.extension), c.type);
  }
}

TEST(TypeTable, ExtensionOfFileName) {
  EXPECT_EQ(front::extensionOf("app.min.js"), ".js");
  EXPECT_EQ(front::extensionOf(".hidden"), ".hidden");
  EXPECT_EQ(front::extensionOf("name."), ".");
  EXPECT_EQ(front::extensionOf("README"), "");
  EXPECT_EQ(front::extensionOf("dir.d/README"), "");
}

TEST(TypeTable, SystemTableIsBuiltOnceForConcurrentFirstUse) {
  std::vector<std::thread> threads;
  std::vector<const front::TypeTable*> seen(8);
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &front::typeTable(); });
  for (auto& t : threads) t.join();
  for (const front::TypeTable* t : seen) EXPECT_EQ(t, seen.front());
  EXPECT_FALSE(seen.front()->lookup(".png").empty());
}

}  // namespace
