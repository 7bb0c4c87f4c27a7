#include "plans/plan_names.hpp"

#include "base/ascii.hpp"

namespace plans {

bool validPlanName(std::string_view name) {
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         !systemReservesPlanName(name);
}

namespace {

bool equalsUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (base::upperAscii(text[i]) != upper[i]) return false;
  return true;
}

// The system reads a device name up to the first "." and without the blanks
// before it: "nul.tar.gz" and "NUL .txt" are both the device.
bool isDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL"})
    if (equalsUpper(base, device)) return true;
  if (base.size() < 4) return false;
  std::string_view prefix = base.substr(0, 3);
  if (!equalsUpper(prefix, "COM") && !equalsUpper(prefix, "LPT")) return false;
  std::string_view number = base.substr(3);
  // A digit, or the superscripts one, two and three in UTF-8.
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

// A name ending in a blank or a dot is ordinary: the ".txt" after it keeps
// the system from trimming it.
bool windowsReservesName(std::string_view name) {
  return name.find(':') != std::string_view::npos || isDeviceName(name);
}

std::string planPath(std::string_view directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + name.size() + 5);
  path.append(directory).append("/").append(name).append(".txt");
  return path;
}

}  // namespace plans
