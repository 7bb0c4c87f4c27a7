/*
 * Windows reserves exactly the names that windowsReservesName refuses, before any file is opened.
 */
#include "plans/plan_names.hpp"

namespace plans {

bool systemReservesPlanName(std::string_view name) { return windowsReservesName(name); }

}  // namespace plans
