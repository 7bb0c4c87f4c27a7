#pragma once
// The one writer of standard error: whole lines "YYYY/MM/DD HH:MM:SS text\n"
// in local time, each written in a single call so lines never interleave.

#include <string_view>

namespace http {

void logLine(std::string_view text);

}  // namespace http
