// The listing of a directory, byte for byte.

#include <gtest/gtest.h>

#include "front/listing.hpp"

namespace {

TEST(Listing, SortedEscapedAndLinked) {
  std::string html = front::listingHtml({
      {"x y.txt", false},
      {"a.txt", false},
      {"sub", true},
      {"B.txt", false},
      {"a&b.txt", false},
      {"<q\"'>.txt", false},
      {"c:d.txt", false},
      {"e:f", true},
      {"\xC3\xA9t\xC3\xA9.txt", false},
      {".hidden", false},
      {"50%", false},
  });
  EXPECT_EQ(html,
            "<pre>\n"
            "<a href=\".hidden\">.hidden</a>\n"
            "<a href=\"50%25\">50%</a>\n"
            "<a href=\"%3Cq%22%27%3E.txt\">&lt;q&#34;&#39;&gt;.txt</a>\n"
            "<a href=\"B.txt\">B.txt</a>\n"
            "<a href=\"a&b.txt\">a&amp;b.txt</a>\n"
            "<a href=\"a.txt\">a.txt</a>\n"
            "<a href=\"./c:d.txt\">c:d.txt</a>\n"
            "<a href=\"./e:f/\">e:f/</a>\n"
            "<a href=\"sub/\">sub/</a>\n"
            "<a href=\"x%20y.txt\">x y.txt</a>\n"
            "<a href=\"%C3%A9t%C3%A9.txt\">\xC3\xA9t\xC3\xA9.txt</a>\n"
            "</pre>\n");
}

TEST(Listing, EmptyDirectory) { EXPECT_EQ(front::listingHtml({}), "<pre>\n</pre>\n"); }

}  // namespace
