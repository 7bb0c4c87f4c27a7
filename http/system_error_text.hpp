#pragma once
// The operating system's own description of an error, for the lines written
// to standard error.

#include <string>
#include <system_error>

namespace http {

std::string systemErrorText(const std::error_code& error);

}  // namespace http
