#include "plans/plan_file.hpp"

#include "plans/plan_writer.hpp"

namespace plans {

bool savePlan(const std::string& path, const channel::LineList& lines) {
  std::optional<NewPlanFile> file = createPlanFile(path);
  if (!file) return false;
  if (!writePlanLines(*file, lines)) return false;  // dropping the file removes it
  return !file->commit();
}

}  // namespace plans
