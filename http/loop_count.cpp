#include "http/loop_count.hpp"

#include <algorithm>
#include <charconv>

namespace http {

namespace {

std::optional<std::uint64_t> numberOf(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<unsigned> cpusOfQuota(std::string_view cpuMax) {
  while (!cpuMax.empty() && (cpuMax.back() == '\n' || cpuMax.back() == ' ')) cpuMax.remove_suffix(1);
  std::size_t space = cpuMax.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::optional<std::uint64_t> quota = numberOf(cpuMax.substr(0, space));
  std::optional<std::uint64_t> period = numberOf(cpuMax.substr(space + 1));
  if (!quota || !period || *period == 0) return std::nullopt;
  std::uint64_t cpus = *quota / *period + (*quota % *period != 0);
  return static_cast<unsigned>(std::clamp<std::uint64_t>(cpus, 1, 1u << 16));
}

unsigned eventLoopCount(unsigned cpus, std::optional<std::uint64_t> descriptorLimit) {
  std::uint64_t loops = std::max(1u, cpus);
  if (descriptorLimit) loops = std::min(loops, *descriptorLimit / 4 / descriptorsPerLoop);
  return static_cast<unsigned>(std::max<std::uint64_t>(1, loops));
}

unsigned eventLoopCount() { return eventLoopCount(usableCpus(), descriptorLimit()); }

}  // namespace http
