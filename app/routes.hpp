#pragma once
// The route table: every request the server takes goes through it, after
// the path-cleaning redirect.

#include "http/handler.hpp"

namespace app {

// In this order: "/socket2" exactly to `load`, "/socket" exactly to `save`,
// every other path to `files`.
http::Handler routes(http::Handler load, http::Handler save, http::Handler files);

// The process's: the load channel, the save channel and the file service
// over "./dist/".
http::Handler routes();

}  // namespace app
