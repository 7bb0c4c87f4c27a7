#pragma once
// Plan names are one file-name component inside a plan directory.

#include <string>
#include <string_view>

namespace plans {

// False for a name holding "/", "\" or NUL, or one the system reserves:
// such a name opens nothing. The empty name is valid.
bool validPlanName(std::string_view name);

// Names that Windows gives a meaning other than an ordinary file in the
// directory: a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9, also with an
// extension and in any case) and a name with ":" (a stream of a file).
bool windowsReservesName(std::string_view name);

// Whether this system reserves the name; defined per platform.
bool systemReservesPlanName(std::string_view name);

// directory + "/" + name + ".txt", unchanged: no normalisation.
std::string planPath(std::string_view directory, std::string_view name);

}  // namespace plans
