#pragma once
// The checks every paced exchange goes through: the same bytes however it is
// cut, a clean end wherever the peer stops, and a clean end whichever of the
// server's reads or writes fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/paced_peer.hpp"

namespace testing_support {

inline std::size_t totalSize(const std::vector<std::string>& turns) {
  std::size_t size = 0;
  for (const std::string& t : turns) size += t.size();
  return size;
}

// Runs the exchange whole, one byte at a time over its first bytes, and cut
// at each of its first splitReach bytes: every run must write `expected`
// (Date values aside).
inline void expectSameBytesHoweverCut(const ServeStream& serve, const std::vector<std::string>& turns,
                                      const std::string& expected) {
  const std::size_t size = totalSize(turns);
  EXPECT_EQ(withFixedDates(PacedPeer(serve).run(turns, {}).written), expected) << "whole";
  std::vector<std::size_t> byteByByte = Cuts::everyByte(std::min(size, 2 * splitReach));
  EXPECT_EQ(withFixedDates(PacedPeer(serve).run(turns, byteByByte).written), expected) << "byte by byte";
  for (std::size_t at = 1; at < std::min(size, splitReach); ++at)
    ASSERT_EQ(withFixedDates(PacedPeer(serve).run(turns, {at}).written), expected) << "cut at " << at;
}

// The peer sends the first bytes of the exchange, then ends its sending or
// vanishes: every way out must end the server's task (and the sanitizer
// finds whatever it leaves behind).
inline void expectCleanEndAtEveryStop(const ServeStream& serve, const std::vector<std::string>& turns) {
  const std::size_t size = totalSize(turns);
  for (PeerEnding ending : {PeerEnding::endOfStream, PeerEnding::vanish}) {
    for (std::size_t stop = 0; stop < std::min(size, splitReach); ++stop) {
      PacedPeer peer(serve);
      peer.send(turns, {}, stop);
      ASSERT_TRUE(peer.end(ending).serverEnded)
          << (ending == PeerEnding::vanish ? "vanished" : "ended sending") << " after byte " << stop;
    }
  }
}

// The exchange whole, with the server's first read failing, then its
// second, and so on through every read and write the exchange takes: a
// failure only ever cuts the exchange short (the bytes written are a prefix
// of those written without it), and it ends the server's task (the
// sanitizer finds whatever it leaves behind).
inline void expectCleanEndAtEveryFailure(const ServeStream& serve, const std::vector<std::string>& turns) {
  const PacedRun whole = PacedPeer(serve).run(turns, {});
  const std::string expected = withFixedDates(whole.written);
  auto check = [&](Failure failure, std::string_view what, std::size_t step) {
    const PacedRun run = PacedPeer(serve, failure).run(turns, {});
    EXPECT_TRUE(run.serverEnded) << what << " " << step << " failed";
    EXPECT_TRUE(expected.starts_with(withFixedDates(run.written))) << what << " " << step << " failed";
  };
  for (std::size_t read = 1; read <= whole.reads; ++read) check({read, 0}, "read", read);
  for (std::size_t write = 1; write <= whole.writes; ++write) check({0, write}, "write", write);
}

}  // namespace testing_support
