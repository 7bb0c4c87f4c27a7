#include "plans/plan_names.hpp"

namespace plans {

bool validPlanName(std::string_view name) {
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string planPath(std::string_view directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + name.size() + 5);
  path.append(directory).append("/").append(name).append(".txt");
  return path;
}

}  // namespace plans
