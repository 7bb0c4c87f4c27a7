#include "plans/plan_jobs.hpp"

#include <utility>

namespace plans {

base::JobRun<bool> saveRun(PlanSave& save) {
  if (std::optional<std::chrono::milliseconds> pause = save.step()) return base::JobRun<bool>::again(*pause);
  return base::JobRun<bool>::finished(save.saved());
}

base::JobRun<PlanRead> readRun(const std::string& path, std::size_t room, Backoff& heldPauses) {
  PlanRead read = readPlan(path, room);
  if (read.held) {
    if (std::optional<std::chrono::milliseconds> pause = heldPauses.next()) return base::JobRun<PlanRead>::again(*pause);
  }
  return base::JobRun<PlanRead>::finished(std::move(read));
}

}  // namespace plans
