#include "plans/plan_file.hpp"

#include "plans/plan_writer.hpp"

namespace plans {

bool savePlan(const std::string& path, const PlanText& text) {
  std::optional<NewPlanFile> file = createPlanFile(path);
  if (!file) return false;
  if (!writePlanText(*file, text)) return false;  // dropping a new file removes it
  return !file->commit();
}

}  // namespace plans
