// Multipart bodies: the boundary, each part head and the exact length.

#include <gtest/gtest.h>

#include <regex>

#include "front/multipart.hpp"

namespace {

TEST(Multipart, BoundaryIsSixtyLowerHexDigitsAndNewEachTime) {
  std::string a = front::newBoundary();
  std::string b = front::newBoundary();
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{60}"))) << a;
  EXPECT_NE(a, b);
}

TEST(Multipart, HeadsAndLengthMatchTheBody) {
  const std::string file = "0123456789";
  std::vector<front::ByteRange> ranges{{0, 5}, {8, 2}, {0, 1}};
  front::MultipartBody body("BND", ranges, file.size(), "text/plain; charset=utf-8");

  std::string whole;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    whole += body.partHead(i);
    whole += file.substr(ranges[i].start, ranges[i].length);
  }
  whole += body.closing();

  EXPECT_EQ(body.contentType(), "multipart/byteranges; boundary=BND");
  EXPECT_EQ(whole,
            "--BND\r\nContent-Range: bytes 0-4/10\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n01234"
            "\r\n--BND\r\nContent-Range: bytes 8-9/10\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n89"
            "\r\n--BND\r\nContent-Range: bytes 0-0/10\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n0"
            "\r\n--BND--\r\n");
  EXPECT_EQ(body.length(), whole.size());
}

}  // namespace
