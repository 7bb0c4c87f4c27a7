#pragma once
// The front-end file service: static files, directory listings and
// redirects from one root directory.

#include <string>

#include "http/handler.hpp"

namespace front {

// The handler for every path below `root` (a directory, e.g. "./dist/"),
// resolved against the working directory at each request.
http::Handler fileService(std::string root);

}  // namespace front
