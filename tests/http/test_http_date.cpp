#include "http/http_date.hpp"

#include <gtest/gtest.h>

namespace http {
namespace {

struct Formatted {
  std::time_t time;
  const char* text;
};

TEST(HttpDate, Format) {
  const Formatted cases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {1709251199, "Thu, 29 Feb 2024 23:59:59 GMT"},
      {4107542400, "Mon, 01 Mar 2100 00:00:00 GMT"},
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
      {-2208988800, "Mon, 01 Jan 1900 00:00:00 GMT"},
      {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
      {253402300800, "Fri, 31 Dec 9999 23:59:59 GMT"},  // the form has four digits of year
  };
  for (const Formatted& c : cases) {
    EXPECT_EQ(formatHttpDate(c.time), c.text) << c.time;
    if (c.time < 253402300800) {
      EXPECT_EQ(parseHttpDate(c.text), c.time) << c.text;
    }
  }
}

TEST(HttpDate, ParsesTheThreeForms) {
  const Formatted cases[] = {
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {784111777, "Sunday, 06-Nov-94 08:49:37 GMT"},
      {784111777, "Sun Nov  6 08:49:37 1994"},
      {785635200, "Thu Nov 24 00:00:00 1994"},
      {951782400, "Tuesday, 29-Feb-00 00:00:00 GMT"},
      {1420070400, "Thu, 01 Jan 2015 00:00:00 GMT"},
      {1420070400, "Thu, 31 Dec 2014 23:59:60 GMT"},  // a leap second runs into the next minute
  };
  for (const Formatted& c : cases) EXPECT_EQ(parseHttpDate(c.text), c.time) << c.text;
}

TEST(HttpDate, RefusesAnythingElse) {
  const char* garbage[] = {
      "",
      "Sun, 06 Nov 1994 08:49:37 GMT ",
      " Sun, 06 Nov 1994 08:49:37 GMT",
      "Sun, 06 Nov 1994 08:49:37 UTC",
      "Sun, 06 Nov 1994 08:49:37 gmt",
      "sun, 06 Nov 1994 08:49:37 GMT",
      "Sun, 06 nov 1994 08:49:37 GMT",
      "Sun, 6 Nov 1994 08:49:37 GMT",
      "Sun, 06 Nov 94 08:49:37 GMT",
      "Sun,06 Nov 1994 08:49:37 GMT",
      "Sun, 06 Nov 1994 8:49:37 GMT",
      "Sun, 06 Nov 1994 24:00:00 GMT",
      "Sun, 06 Nov 1994 08:60:00 GMT",
      "Sun, 06 Nov 1994 08:49:61 GMT",
      "Sun, 31 Nov 1994 08:49:37 GMT",
      "Sun, 29 Feb 1900 08:49:37 GMT",
      "Sun, 00 Nov 1994 08:49:37 GMT",
      "Sun, 06 Nov 1994 08:49:37 +0000",
      "Sun, 06 Nov 1994 08:49:37",
      "Sun, 06-Nov-94 08:49:37 GMT",
      "Sunday, 06-Nov-1994 08:49:37 GMT",
      "Sunday, 06 Nov 94 08:49:37 GMT",
      "Sun Nov 6 08:49:37 1994",
      "Sun Nov  6 08:49:37 1994 ",
      "Sun Nov 06 08:49:37 94",
      "Sun Nov  6 08:49:37 GMT 1994",
      "1994-11-06T08:49:37Z",
      "784111777",
      "Sun, 0\x01 Nov 1994 08:49:37 GMT",
  };
  for (const char* text : garbage) EXPECT_EQ(parseHttpDate(text), std::nullopt) << text;
}

TEST(HttpDate, CurrentDateIsNowAndCached) {
  const std::time_t before = std::time(nullptr);
  const std::string_view first = currentHttpDate();
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(first.size(), 29u);
  const std::optional<std::time_t> parsed = parseHttpDate(first);
  ASSERT_TRUE(parsed);
  EXPECT_GE(*parsed, before);
  EXPECT_LE(*parsed, after);
  const std::string_view second = currentHttpDate();
  EXPECT_TRUE(second == first || parseHttpDate(second) > parsed);
}

}  // namespace
}  // namespace http
