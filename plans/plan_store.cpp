#include "plans/plan_store.hpp"

namespace plans {

void PlanStore::mergeMenu(const DecodedMenu& decoded) {
  if (!decoded.Menu) return;
  const bool isN = *decoded.Menu == "n";
  std::lock_guard hold(stateLock);
  lastMenuIsN = isN;
}

std::string PlanStore::currentPlanDirectory() {
  std::lock_guard hold(stateLock);
  if (lastMenuIsN) fileNameTest = normalDiets;
  return fileNameTest;
}

PlanStore& planStore() {
  static PlanStore store;
  return store;
}

}  // namespace plans
