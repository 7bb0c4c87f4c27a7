#include "plans/plan_names.hpp"

namespace plans {

// Any byte but "/" and NUL may stand in a Linux file name.
bool systemReservesPlanName(std::string_view) { return false; }

}  // namespace plans
