// UTF-8's rules: what a close reason must be, and what the JSON strings and
// the reply repair.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.hpp"

namespace base {
namespace {

TEST(Utf8, WellFormedAsRfc3629HasIt) {
  const std::vector<std::string> good = {"", "abc", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD",
                                         "\xF4\x8F\xBF\xBF"};
  const std::vector<std::string> bad = {
      "\xFF",              // never a lead byte
      "\xC0\xAF",          // overlong
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // encoded surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xC3",              // cut short
      "\xE2\x82",          // cut short
      "\x80",              // lone continuation
  };
  for (const std::string& s : good) EXPECT_TRUE(isValidUtf8(s)) << s;
  for (const std::string& s : bad) EXPECT_FALSE(isValidUtf8(s)) << s.size();
}

}  // namespace
}  // namespace base
