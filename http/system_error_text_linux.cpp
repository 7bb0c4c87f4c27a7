/*
 * Takes the text from the error's own category, whichever that is.
 */
#include "http/system_error_text.hpp"

namespace http {

std::string systemErrorText(const std::error_code& error) { return error.message(); }

}  // namespace http
