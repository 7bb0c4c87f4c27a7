#include "http/path.hpp"

#include <gtest/gtest.h>

namespace http {
namespace {

struct Cleaning {
  const char* requestPath;
  const char* clean;
};

TEST(Path, CleanRequestPath) {
  const Cleaning cases[] = {
      {"", "/"},
      {"/", "/"},
      {"/socket", "/socket"},
      {"//socket", "/socket"},
      {"/a/../socket", "/socket"},
      {"/socket/.", "/socket"},
      {"/socket/", "/socket/"},
      {"/socket2//", "/socket2/"},
      {"/../x", "/x"},
      {"/.", "/"},
      {"/..", "/"},
      {"/../", "/"},
      {"/./", "/"},
      {"x", "/x"},
      {"x/", "/x/"},
      {"/a/b/../../../c/./d/", "/c/d/"},
      {"/a/..b/.c/...", "/a/..b/.c/..."},
      {"/a//b///c", "/a/b/c"},
      {"/a b/?", "/a b/?"},
      {"*", "/*"},
  };
  for (const Cleaning& c : cases) EXPECT_EQ(cleanRequestPath(c.requestPath), c.clean) << c.requestPath;
}

TEST(Path, CleanPathDropsTrailingSlash) {
  const Cleaning cases[] = {
      {"", "/"}, {"/", "/"}, {"/a/", "/a"}, {"/a/b/..", "/a"}, {"a/../..", "/"}, {"/index.html", "/index.html"},
  };
  for (const Cleaning& c : cases) EXPECT_EQ(cleanPath(c.requestPath), c.clean) << c.requestPath;
}

TEST(Path, Escape) {
  const Cleaning cases[] = {
      {"/plain/Az09-._~$&+,/:;=@", "/plain/Az09-._~$&+,/:;=@"},
      {"/a b", "/a%20b"},
      {"/what?", "/what%3F"},
      {"/100%", "/100%25"},
      {"/#\"<>\\^`{|}", "/%23%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"/caf\xC3\xA9", "/caf%C3%A9"},
      {"/\x01\x7f\xff", "/%01%7F%FF"},
      {"!'()*[]", "%21%27%28%29%2A%5B%5D"},
  };
  for (const Cleaning& c : cases) EXPECT_EQ(escapePath(c.requestPath), c.clean) << c.requestPath;
  EXPECT_EQ(escapePath(std::string_view("/\0", 2)), "/%00");

  std::string out = "http://h";
  appendEscapedPath(out, "/x y");
  EXPECT_EQ(out, "http://h/x%20y");
}

}  // namespace
}  // namespace http
