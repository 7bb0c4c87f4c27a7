#include "plans/plan_jobs.hpp"

#include <utility>

namespace plans {

base::JobRun<bool> saveRun(PlanSave& save) {
  if (std::optional<std::chrono::milliseconds> pause = save.step()) return base::JobRun<bool>::again(*pause);
  return base::JobRun<bool>::finished(save.saved());
}

// Where it may wait, the first load also learns whether later ones can
// read at once.
base::JobRun<PlanRead> readRun(const std::string& path, std::size_t room, Backoff& heldPauses) {
  learnWorkingFileSystem();
  PlanRead read = readPlan(path, room);
  if (read.held) {
    if (std::optional<std::chrono::milliseconds> pause = heldPauses.next()) return base::JobRun<PlanRead>::again(*pause);
  }
  return base::JobRun<PlanRead>::finished(std::move(read));
}

std::optional<PlanRead> readCachedRun(base::Workers& workers, const base::Workers::Key& key, std::size_t room) {
  std::optional<base::Workers::PathHold> hold = workers.holdPathNow(key);
  if (!hold) return std::nullopt;
  return readCachedPlan(key.path, room);
}

}  // namespace plans
