#pragma once
// One run of a plan channel's disk job on the plan workers. Where a handle
// holds the plan for now (on Windows: another program, or a save replacing
// it), the run asks to run again after a pause, which passes on the caller's
// loop with no worker held, and the job goes on where it stopped.

#include <cstddef>
#include <optional>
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

// The load of `key` (a shared key of the plan's path) done at once by its
// caller, on its event loop, where it needs no wait: its path held on
// `workers` as by a load running there, which only a path with no job waiting
// and no save running allows, and the plan read from the system's caches
// (readCachedPlan). None otherwise: then the load is a job like any other.
std::optional<PlanRead> readCachedRun(base::Workers& workers, const base::Workers::Key& key, std::size_t room);

}  // namespace plans
