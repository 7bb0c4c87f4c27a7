// Range headers against a file size: verdicts and the ranges chosen.

#include <gtest/gtest.h>

#include "front/byte_ranges.hpp"

namespace {

using front::ByteRange;
using front::parseRangeHeader;
using front::RangeVerdict;

struct Case {
  const char* header;
  std::uint64_t size;
  RangeVerdict verdict;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // start, length
};

TEST(ByteRanges, VerdictsAndRanges) {
  const Case cases[] = {
      // single ranges on a 10-byte file
      {"bytes=0-4", 10, RangeVerdict::ranges, {{0, 5}}},
      {"bytes=-3", 10, RangeVerdict::ranges, {{7, 3}}},
      {"bytes=5-100", 10, RangeVerdict::ranges, {{5, 5}}},
      {"bytes=3-", 10, RangeVerdict::ranges, {{3, 7}}},
      {"bytes=9-9", 10, RangeVerdict::ranges, {{9, 1}}},
      {"bytes=-20", 10, RangeVerdict::ranges, {{0, 10}}},
      // several, in request order, overlapping allowed, blanks and empty pieces ignored
      {"bytes=0-4,0-4", 10, RangeVerdict::ranges, {{0, 5}, {0, 5}}},
      {"bytes=8-, 0-1", 10, RangeVerdict::ranges, {{8, 2}, {0, 2}}},
      {"bytes=,\t1-2 ,,", 10, RangeVerdict::ranges, {{1, 2}}},
      {"bytes=0-1,20-30", 10, RangeVerdict::ranges, {{0, 2}}},
      // more bytes than the file holds: the whole file instead
      {"bytes=0-5,0-5", 10, RangeVerdict::wholeFile, {}},
      {"bytes=", 10, RangeVerdict::wholeFile, {}},
      {"bytes= , ", 10, RangeVerdict::wholeFile, {}},
      // nothing overlaps
      {"bytes=10-", 10, RangeVerdict::noOverlap, {}},
      {"bytes=-0", 10, RangeVerdict::noOverlap, {}},
      {"bytes=10-20,30-", 10, RangeVerdict::noOverlap, {}},
      {"bytes=0-", 0, RangeVerdict::noOverlap, {}},
      // a suffix over an empty file selects no bytes: the empty file is sent
      {"bytes=-5", 0, RangeVerdict::wholeFile, {}},
      // invalid: one bad piece spoils the header
      {"bytes=4-2", 10, RangeVerdict::invalid, {}},
      {"items=0-1", 10, RangeVerdict::invalid, {}},
      {"Bytes=0-1", 10, RangeVerdict::invalid, {}},
      {"bytes=5", 10, RangeVerdict::invalid, {}},
      {"bytes=--3", 10, RangeVerdict::invalid, {}},
      {"bytes=-", 10, RangeVerdict::invalid, {}},
      {"bytes=a-3", 10, RangeVerdict::invalid, {}},
      {"bytes=1-b", 10, RangeVerdict::invalid, {}},
      {"bytes=0-1,x", 10, RangeVerdict::invalid, {}},
      {"bytes=10-,4-2", 10, RangeVerdict::invalid, {}},
      {"bytes=99999999999999999999-", 10, RangeVerdict::invalid, {}},
      {"bytes=5--3", 10, RangeVerdict::invalid, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    front::RangeRequest got = parseRangeHeader(c.header, c.size);
    EXPECT_EQ(got.verdict, c.verdict);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const ByteRange& r : got.ranges) ranges.emplace_back(r.start, r.length);
    EXPECT_EQ(ranges, c.ranges);
  }
}

}  // namespace
