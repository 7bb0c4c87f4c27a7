#include "plans/plan_jobs.hpp"

#include <utility>

namespace plans {

JobRun<bool> saveRun(PlanSave& save) {
  if (std::optional<std::chrono::milliseconds> pause = save.step()) return JobRun<bool>::again(*pause);
  return JobRun<bool>::finished(save.saved());
}

JobRun<PlanRead> readRun(const std::string& path, std::size_t room, Backoff& heldPauses) {
  PlanRead read = readPlan(path, room);
  if (read.held) {
    if (std::optional<std::chrono::milliseconds> pause = heldPauses.next()) return JobRun<PlanRead>::again(*pause);
  }
  return JobRun<PlanRead>::finished(std::move(read));
}

}  // namespace plans
