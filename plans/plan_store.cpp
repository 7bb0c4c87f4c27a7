#include "plans/plan_store.hpp"

namespace plans {

void PlanStore::mergeMenu(const channel::DecodedMenu& decoded) {
  if (!decoded.Menu) return;
  std::lock_guard hold(stateLock);
  msg00.Menu = *decoded.Menu;
}

std::string PlanStore::currentPlanDirectory() {
  std::lock_guard hold(stateLock);
  if (msg00.Menu == "n") fileNameTest = normalDiets;
  return fileNameTest;
}

PlanStore& planStore() {
  static PlanStore store;
  return store;
}

}  // namespace plans
