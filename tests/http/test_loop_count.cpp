// How many event loops the process runs: the CPUs it may use, a CPU quota,
// and the room its descriptor limit leaves.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include "http/loop_count.hpp"

namespace {

TEST(LoopCount, QuotaInCpusRoundedUp) {
  struct Case {
    const char* cpuMax;
    std::optional<unsigned> cpus;
  } cases[] = {
      {"max 100000\n", std::nullopt},
      {"100000 100000\n", 1},
      {"150000 100000\n", 2},   // one and a half: rounded up
      {"50000 100000\n", 1},    // half a CPU still gets one loop
      {"1 100000\n", 1},
      {"400000 100000", 4},
      {"1000000 250000\n", 4},
      {"", std::nullopt},
      {"100000\n", std::nullopt},
      {"100000 0\n", std::nullopt},
      {"-100000 100000\n", std::nullopt},
      {"x 100000\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(http::cpusOfQuota(c.cpuMax), c.cpus) << c.cpuMax;
}

TEST(LoopCount, OnePerCpuWithinAQuarterOfTheDescriptors) {
  struct Case {
    unsigned cpus;
    std::optional<std::uint64_t> descriptors;
    unsigned loops;
  } cases[] = {
      {15, std::nullopt, 15},
      {15, 1024, 15},
      {15, 128, 10},  // 30 of 128 descriptors
      {15, 48, 4},    // 12 of 48
      {2, 48, 2},
      {15, 8, 1},     // always one
      {0, std::nullopt, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(http::eventLoopCount(c.cpus, c.descriptors), c.loops) << c.cpus << " CPUs, " << c.descriptors.value_or(0);
}

// Given one CPU of the machine's, the process runs one loop, however many
// the machine has.
TEST(LoopCount, CountsOnlyTheCpusThisProcessMayUse) {
#ifdef _WIN32
  HANDLE self = ::GetCurrentProcess();
  DWORD_PTR saved = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(::GetProcessAffinityMask(self, &saved, &system));
  DWORD_PTR one = saved & (~saved + 1);  // the lowest CPU it has
  ASSERT_TRUE(::SetProcessAffinityMask(self, one));
  EXPECT_EQ(http::usableCpus(), 1u);
  ::SetProcessAffinityMask(self, saved);
#else
  cpu_set_t saved;
  ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(http::usableCpus(), 1u);
  ::sched_setaffinity(0, sizeof saved, &saved);
#endif
}

}  // namespace
