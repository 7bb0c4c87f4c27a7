#pragma once
// Plan names are one file-name component inside a plan directory.

#include <string>
#include <string_view>

namespace plans {

// False for a name holding "/", "\" or NUL: such a name opens nothing.
// The empty name is valid.
bool validPlanName(std::string_view name);

// directory + "/" + name + ".txt", unchanged: no normalisation.
std::string planPath(std::string_view directory, std::string_view name);

}  // namespace plans
