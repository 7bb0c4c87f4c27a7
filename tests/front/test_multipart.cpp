// Multipart bodies: the boundary, each part head, the exact length worked
// out beforehand, and a body made in pieces of bounded size.

#include <gtest/gtest.h>

#include <regex>

#include "front/multipart.hpp"

namespace {

using front::ByteRange;
using front::MultipartBody;

MultipartBody::ReadAt readerOf(const std::string& file) {
  return [&file](char* out, std::size_t length, std::uint64_t offset) {
    std::size_t got = offset < file.size() ? file.copy(out, length, static_cast<std::size_t>(offset)) : 0;
    return got;
  };
}

// The whole body, piece by piece; each piece's size goes to `pieces`.
std::string wholeBody(MultipartBody& body, const MultipartBody::ReadAt& read,
                      std::vector<std::size_t>* pieces = nullptr) {
  std::string whole;
  for (;;) {
    std::string piece;
    EXPECT_FALSE(body.appendNext(piece, read));
    if (piece.empty()) return whole;
    if (pieces) pieces->push_back(piece.size());
    whole += piece;
  }
}

TEST(Multipart, BoundaryIsSixtyLowerHexDigitsAndNewEachTime) {
  std::string a = front::newBoundary();
  std::string b = front::newBoundary();
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{60}"))) << a;
  EXPECT_NE(a, b);
}

TEST(Multipart, BodyByteForByte) {
  const std::string file = "0123456789";
  std::vector<ByteRange> ranges{{0, 5}, {8, 2}, {0, 1}};
  MultipartBody body("BND", ranges, file.size(), "text/plain; charset=utf-8");
  std::string whole = wholeBody(body, readerOf(file));

  EXPECT_EQ(body.contentType(), "multipart/byteranges; boundary=BND");
  EXPECT_EQ(whole,
            "--BND\r\nContent-Range: bytes 0-4/10\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n01234"
            "\r\n--BND\r\nContent-Range: bytes 8-9/10\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n89"
            "\r\n--BND\r\nContent-Range: bytes 0-0/10\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n0"
            "\r\n--BND--\r\n");
  EXPECT_EQ(body.length(), whole.size());
}

// The length is counted without making the body: every width of number and
// ranges that span several pieces must come out exact.
TEST(Multipart, LengthIsExactForAnyRanges) {
  std::string file(123456, '\0');
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>('a' + i % 26);
  std::vector<ByteRange> ranges{{0, 1},   {9, 1},     {9, 2},      {99, 1},  {99, 2},
                                {999, 1}, {9999, 10}, {100000, 23456}, {5, 40000}};
  MultipartBody body(std::string(60, 'f'), ranges, file.size(), "application/octet-stream");
  std::string whole = wholeBody(body, readerOf(file));
  EXPECT_EQ(body.length(), whole.size());

  std::string expected;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const ByteRange& r = ranges[i];
    expected += (i == 0 ? "--" : "\r\n--") + std::string(60, 'f') + "\r\nContent-Range: bytes " +
                std::to_string(r.start) + "-" + std::to_string(r.start + r.length - 1) + "/123456" +
                "\r\nContent-Type: application/octet-stream\r\n\r\n" + file.substr(r.start, r.length);
  }
  expected += "\r\n--" + std::string(60, 'f') + "--\r\n";
  EXPECT_TRUE(whole == expected);
}

// Many small ranges are sent in pieces of bounded size, each part's head made
// as its part comes, not all at once.
TEST(Multipart, ManySmallRangesGoOutInBoundedPieces) {
  std::string file(20000, 'x');
  std::vector<ByteRange> ranges(20000, ByteRange{7, 1});
  MultipartBody body(front::newBoundary(), ranges, file.size(), "text/plain; charset=utf-8");
  std::vector<std::size_t> pieces;
  std::string whole = wholeBody(body, readerOf(file), &pieces);
  EXPECT_EQ(body.length(), whole.size());
  for (std::size_t size : pieces) EXPECT_LE(size, MultipartBody::pieceSize + 256);
}

TEST(Multipart, AFileThatShrankIsAnError) {
  std::string file = "0123456789";
  std::vector<ByteRange> ranges{{0, 2}, {5, 5}};
  MultipartBody body("BND", ranges, file.size(), "text/plain");
  std::string shrunk = "012345";
  MultipartBody::ReadAt read = readerOf(shrunk);
  std::string out;
  EXPECT_TRUE(body.appendNext(out, read));
}

}  // namespace
