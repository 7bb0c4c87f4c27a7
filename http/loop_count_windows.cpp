#include <algorithm>
#include <bit>
#include <thread>

#include "http/loop_count.hpp"

#include <windows.h>

namespace http {

unsigned usableCpus() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0)
    return std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
}

// Handles have no per-process limit of this kind.
std::optional<std::uint64_t> descriptorLimit() { return std::nullopt; }

}  // namespace http
