// Conditional headers against a modification time.

#include <gtest/gtest.h>

#include "front/conditional.hpp"

namespace {

using front::ConditionalHeaders;
using front::ModTime;
using front::Precondition;

// Tue, 14 Nov 2023 22:13:20 GMT, with a fraction of a second.
constexpr ModTime modified{1700000000, 500'000'000};
// An HTTP date carries whole seconds only, so this names the second that `modified` falls in, half
// a second before it. The cases that send it expect "not changed since", which holds only while
// the fraction is left out of the comparison.
constexpr const char* same = "Tue, 14 Nov 2023 22:13:20 GMT";
constexpr const char* earlier = "Tue, 14 Nov 2023 22:13:19 GMT";
constexpr const char* later = "Tue, 14 Nov 2023 22:13:21 GMT";
constexpr const char* sameRfc850 = "Tuesday, 14-Nov-23 22:13:20 GMT";

// `time` stands last and has a default, so a row that leaves it out is judged against `modified`;
// the rows ending in {0, 0} replace it.
struct Case {
  const char* name;
  const char* method;
  ConditionalHeaders headers;
  Precondition expected;
  ModTime time = modified;
};

TEST(Conditional, PreconditionsInOrder) {
  // If-Match is judged before If-Unmodified-Since, and If-None-Match before If-Modified-Since;
  // once the first of a pair is present, the second is ignored. A tag other than `*` matches
  // nothing here, so it fails If-Match but lets If-None-Match proceed.
  const Case cases[] = {
      {"none", "GET", {}, Precondition::proceed},
      {"if-match star", "GET", {.ifMatch = "*"}, Precondition::proceed},
      {"if-match star after tags", "PUT", {.ifMatch = "\"a\", W/\"b\" , *"}, Precondition::proceed},
      {"if-match tag", "GET", {.ifMatch = "\"a\""}, Precondition::failed},
      {"if-match junk before star", "GET", {.ifMatch = "junk, *"}, Precondition::failed},
      {"if-match wins over unmodified-since", "GET", {.ifMatch = "*", .ifUnmodifiedSince = earlier},
       Precondition::proceed},
      {"unmodified since later", "GET", {.ifUnmodifiedSince = later}, Precondition::proceed},
      {"unmodified since same second", "GET", {.ifUnmodifiedSince = same}, Precondition::proceed},
      {"unmodified since earlier", "POST", {.ifUnmodifiedSince = earlier}, Precondition::failed},
      {"unmodified since not a date", "GET", {.ifUnmodifiedSince = "yesterday"}, Precondition::proceed},
      {"unmodified since, epoch time", "GET", {.ifUnmodifiedSince = earlier}, Precondition::proceed, {0, 0}},
      {"none-match star GET", "GET", {.ifNoneMatch = "*"}, Precondition::notModified},
      {"none-match star HEAD", "HEAD", {.ifNoneMatch = "*"}, Precondition::notModified},
      {"none-match star POST", "POST", {.ifNoneMatch = "*"}, Precondition::failed},
      {"none-match tag hides modified-since", "GET", {.ifNoneMatch = "\"x\"", .ifModifiedSince = same},
       Precondition::proceed},
      {"modified since same second", "GET", {.ifModifiedSince = same}, Precondition::notModified},
      {"modified since, RFC 850 form", "HEAD", {.ifModifiedSince = sameRfc850}, Precondition::notModified},
      {"modified since earlier", "GET", {.ifModifiedSince = earlier}, Precondition::proceed},
      {"modified since ignored for POST", "POST", {.ifModifiedSince = later}, Precondition::proceed},
      {"modified since not a date", "GET", {.ifModifiedSince = "never"}, Precondition::proceed},
      {"modified since, epoch time", "GET", {.ifModifiedSince = later}, Precondition::proceed, {0, 0}},
      {"412 comes before 304", "GET", {.ifMatch = "\"a\"", .ifNoneMatch = "*"}, Precondition::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(front::evaluatePreconditions(c.method, c.headers, c.time), c.expected);
  }
}

TEST(Conditional, IfRange) {
  // `stands` tells whether a Range header would count. Without If-Range it does. A date has to
  // name the very second, so `later` fails here although it passes as If-Unmodified-Since. For
  // POST the field is not looked at, which is why even a tag leaves the range standing.
  struct RangeCase {
    const char* method;
    std::optional<std::string_view> ifRange;
    bool stands;
    ModTime time = modified;
  } cases[] = {
      {"GET", std::nullopt, true},
      {"GET", same, true},
      {"HEAD", sameRfc850, true},
      {"GET", earlier, false},
      {"GET", later, false},
      {"GET", "\"tag\"", false},
      {"GET", "W/\"tag\"", false},
      {"GET", "whatever", false},
      {"GET", "Thu, 01 Jan 1970 00:00:00 GMT", false, {0, 0}},
      {"POST", "\"tag\"", true},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.ifRange.value_or("-")));
    EXPECT_EQ(front::rangeStands(c.method, {.ifRange = c.ifRange}, c.time), c.stands);
  }
}

TEST(Conditional, EpochMeansUnset) {
  // Only the exact pair counts as unset: the smallest fraction after the epoch, or one second
  // before it, is a real time.
  EXPECT_TRUE(front::isUnset({0, 0}));
  EXPECT_FALSE(front::isUnset({0, 1}));
  EXPECT_FALSE(front::isUnset({-1, 0}));
}

}  // namespace
