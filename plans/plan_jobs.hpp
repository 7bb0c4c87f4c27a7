#pragma once
// One run of a plan channel's disk job on the plan workers. Where a handle
// holds the plan for now (on Windows: another program, or a save replacing
// it), the run asks to run again after a pause, which passes on the caller's
// loop with no worker held, and the job goes on where it stopped.

#include <cstddef>
#include <string>

#include "base/blocking_work.hpp"
#include "plans/backoff.hpp"
#include "plans/plan_file.hpp"
#include "plans/read_plan.hpp"

namespace plans {

// Finished with whether the whole text was saved.
base::JobRun<bool> saveRun(PlanSave& save);

// readPlan, tried again after each of `heldPauses` while a handle keeps the
// plan from being read; after the last, no plan.
base::JobRun<PlanRead> readRun(const std::string& path, std::size_t room, Backoff& heldPauses);

}  // namespace plans
