#pragma once
// A load's file work: the plan's lines, read whole and the file closed,
// within the room the load may fill. A plain function, so that it can run on
// a plan worker or wherever a read cannot wait.

#include <cstddef>
#include <optional>
#include <string>

namespace plans {

struct PlanRead {
  // Each line followed by "\n" (no line holds one), as LineListEncoder takes them.
  std::string lines;
  // Set when the plan is longer than the room: nothing was read, and a read
  // with this much room would take it.
  std::size_t wantsRoom = 0;
  // Set when a handle keeps the plan from being read for now (on Windows):
  // nothing was read, and a read a little later may find it.
  bool held = false;
};

// The lines of the plan at `path` by the read-back rule, or none when there is
// no plan there. At most PlanText::maxBytes of the file are read, and at most
// `room`: a file that grows while it is read ends there as if it ended there.
PlanRead readPlan(const std::string& path, std::size_t room);

// Plans up to this long may be read on an event loop: longer ones take long
// enough to read that the loop's other connections would feel it.
inline constexpr std::size_t cachedReadBytes = 64 * 1024;

// The same read where it needs no wait, on an event loop: the plan's name
// and bytes in the system's caches (openCachedPlanFile) and the plan no
// longer than cachedReadBytes. None where it would need one; then readPlan
// is the way. It reads the file as far as its length when opened.
std::optional<PlanRead> readCachedPlan(const std::string& path, std::size_t room);

}  // namespace plans
