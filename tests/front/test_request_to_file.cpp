// Decisions from the request path alone: redirects, file names and paths.

#include <gtest/gtest.h>

#include "front/request_to_file.hpp"

namespace {

TEST(RequestToFile, IndexPageRedirect) {
  EXPECT_EQ(front::indexPageRedirect("/index.html"), "./");
  EXPECT_EQ(front::indexPageRedirect("/x/index.html"), "./");
  EXPECT_EQ(front::indexPageRedirect("/index.htm"), std::nullopt);
  EXPECT_EQ(front::indexPageRedirect("/Index.html"), std::nullopt);
  EXPECT_EQ(front::indexPageRedirect("/myindex.html"), std::nullopt);
  EXPECT_EQ(front::indexPageRedirect("/index.html/"), std::nullopt);
}

TEST(RequestToFile, TrailingSlashRedirects) {
  struct Case {
    const char* path;
    bool isDirectory;
    std::optional<std::string> location;
  } cases[] = {
      {"/assets", true, "assets/"},
      {"/a/b/assets", true, "assets/"},
      {"/assets/", true, std::nullopt},
      {"/", true, std::nullopt},
      {"/app.js/", false, "../app.js"},
      {"/x/app.js/", false, "../app.js"},
      {"/app.js", false, std::nullopt},
      {"/a b\\c", true, "a b\\c/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(front::trailingSlashRedirect(c.path, c.isDirectory), c.location);
  }
}

TEST(RequestToFile, Locations) {
  EXPECT_EQ(front::redirectLocation("./", ""), "./");
  EXPECT_EQ(front::redirectLocation("./", "v=2"), "./?v=2");
  EXPECT_EQ(front::redirectLocation("assets/", "x=1&y"), "assets/?x=1&y");
}

TEST(RequestToFile, FileNamesAndPaths) {
  EXPECT_EQ(front::fileNameOf("/"), "/");
  EXPECT_EQ(front::fileNameOf("/assets/"), "/assets");
  EXPECT_EQ(front::fileNameOf("/a/./b/../c"), "/a/c");
  EXPECT_EQ(front::fileNameOf("x/y"), "/x/y");

  EXPECT_EQ(front::filePathOf("./dist/", "/"), "./dist");
  EXPECT_EQ(front::filePathOf("./dist/", "/a/b.js"), "./dist/a/b.js");
  EXPECT_EQ(front::filePathOf("/srv/www", "/a"), "/srv/www/a");
  EXPECT_EQ(front::filePathOf("/", "/a"), "/a");
  EXPECT_EQ(front::filePathOf("", "/a"), "./a");

  EXPECT_EQ(front::indexFileNameOf("/"), "/index.html");
  EXPECT_EQ(front::indexFileNameOf("/assets"), "/assets/index.html");
}

}  // namespace
