#pragma once
// The checks every paced exchange goes through: the same bytes however it is
// cut, and a clean end wherever the peer stops.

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
inline void expectSameBytesHoweverCut(const ServeSocket& serve, const std::vector<std::string>& turns,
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
inline void expectCleanEndAtEveryStop(const ServeSocket& serve, const std::vector<std::string>& turns) {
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

}  // namespace testing_support
