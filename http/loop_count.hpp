#pragma once
// How many event loops the process runs: one per CPU it may use, as long as
// the loops' own descriptors leave most of the descriptor limit to
// connections.

#include <cstdint>
#include <optional>
#include <string_view>

namespace http {

// What one loop holds for good on Linux: its epoll, wake-up and timer
// descriptors.
inline constexpr unsigned descriptorsPerLoop = 3;

// The CPUs the process may run on: its affinity mask, cut down to its CPU
// quota where one is set. At least 1.
unsigned usableCpus();

// The process's soft limit on open descriptors; none where the system sets
// no such limit.
std::optional<std::uint64_t> descriptorLimit();

// The CPUs a cgroup v2 "cpu.max" text ("QUOTA PERIOD" in microseconds)
// allows, rounded up and at least 1; none for "max" or a text that does not
// parse.
std::optional<unsigned> cpusOfQuota(std::string_view cpuMax);

// One loop per CPU, but the loops take at most a quarter of the descriptor
// limit; at least one loop.
unsigned eventLoopCount(unsigned cpus, std::optional<std::uint64_t> descriptorLimit);

// The loop count for this process.
unsigned eventLoopCount();

}  // namespace http
