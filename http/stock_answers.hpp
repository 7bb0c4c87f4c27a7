#pragma once
// The answers the server gives by itself, before any handler sees a request.

#include <string>
#include <string_view>

#include "http/request_parser.hpp"

namespace http {

// The whole answer, ready to write; the connection closes after it.
std::string stockAnswer(HeadError error);

// The standard reason phrase of a status code ("" for an unknown one).
std::string_view reasonPhrase(int status);

}  // namespace http
