#include "plans/plan_file.hpp"

namespace plans {

std::optional<PlanFile> openPlanFile(const std::string& path) {
  bool held = false;
  return openPlanFile(path, held);
}

}  // namespace plans
