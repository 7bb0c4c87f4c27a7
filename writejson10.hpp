#pragma once
// The route table: every request the server takes goes through it, after
// the path-cleaning redirect. Defined in writejson10.cpp beside main, which
// serves through it as the tests do.

#include "http/handler.hpp"

namespace writejson10 {

// In this order: "/socket2" exactly to `load`, "/socket" exactly to `save`,
// every other path to `files`.
http::Handler routes(http::Handler load, http::Handler save, http::Handler files);

// The process's: the load channel, the save channel and the file service
// over "./dist/".
http::Handler routes();

}  // namespace writejson10
