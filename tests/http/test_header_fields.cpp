#include "http/header_fields.hpp"

#include <gtest/gtest.h>

namespace http {
namespace {

// Removing a field moves the lines after it: each must still be found by
// its own name afterwards.
TEST(HeaderFields, RemovesByNameInAnyCaseAndKeepsTheRestInOrder) {
  HeaderFields fields;
  fields.add("Content-Type", "a");
  fields.add("Last-Modified", "x");
  fields.add("content-type", "b");
  fields.add("Accept-Ranges", "bytes");
  fields.remove("CONTENT-TYPE");
  EXPECT_EQ(fields.lines(), "Last-Modified: x\r\nAccept-Ranges: bytes\r\n");
  EXPECT_FALSE(fields.has("Content-Type"));
  EXPECT_TRUE(fields.has("accept-ranges"));

  fields.add("Content-Type", "c");
  fields.remove("Last-Modified");
  EXPECT_EQ(fields.lines(), "Accept-Ranges: bytes\r\nContent-Type: c\r\n");
  EXPECT_TRUE(fields.has("Content-Type"));
  EXPECT_FALSE(fields.has("Content"));  // a name that only begins like another is another
  fields.remove("Accept-Ranges");
  fields.remove("Content-Type");
  EXPECT_EQ(fields.lines(), "");
}

TEST(HeaderFields, LineBreaksAndNulGoOutAsSpaces) {
  HeaderFields fields;
  fields.add("X\r\nY", std::string_view("a\r\nb\0", 5));
  EXPECT_EQ(fields.lines(), "X  Y: a  b \r\n");
}

}  // namespace
}  // namespace http
