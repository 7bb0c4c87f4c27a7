#pragma once
// What the line writer needs from the system: the local time, and standard
// error written raw (no line-end translation), in one call where possible.

#include <ctime>
#include <string_view>

namespace http {

std::tm localTimeNow();

// Writes all of `bytes` unless the system refuses; gives up silently then.
void writeStandardError(std::string_view bytes);

}  // namespace http
