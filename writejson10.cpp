// The diet-plan server: its route table, its entry (its loops, its listener
// on port 80, and the fatal line when either cannot be had) and the settings
// of the allocator the release build links. The tests build this file with
// W10_ROUTES_ONLY, for the route table alone.

#include "writejson10.hpp"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <asio/co_spawn.hpp>

#include "front/file_service.hpp"
#include "http/event_loops.hpp"
#include "http/log_line.hpp"
#include "http/loop_count.hpp"
#include "http/router.hpp"
#include "http/send_file.hpp"
#include "http/server.hpp"
#include "http/system_error_text.hpp"
#include "plans/load_channel.hpp"
#include "plans/plan_file.hpp"
#include "plans/save_channel.hpp"

namespace writejson10 {

http::Handler routes(http::Handler load, http::Handler save, http::Handler files) {
  // `router`: built once, before the listener starts, and never changed.
  auto router = std::make_shared<http::Router>();
  router->addExact("/socket2", std::move(load));
  router->addExact("/socket", std::move(save));
  router->addPrefix("/", std::move(files));
  return [router](http::ResponseWriter& writer, http::Request& request) { return router->dispatch(writer, request); };
}

http::Handler routes() { return routes(plans::WsEndpoint2, plans::WsEndpoint, front::fileService("./dist/")); }

}  // namespace writejson10

#ifndef W10_ROUTES_ONLY

namespace {

[[noreturn]] void fatal(const std::string& text) {
  http::logLineNow(text);
  std::_Exit(1);
}

}  // namespace

int main() {
  http::ignoreBrokenPipeSignal();
  plans::ignoreFileSizeSignal();
  std::optional<http::EventLoops> loops;
  try {
    loops.emplace(http::eventLoopCount());
  } catch (const std::system_error& e) {
    fatal(std::string("event loops: ") + e.what());
  }
  http::Server server(loops->executors(), writejson10::routes());
  if (auto failure = server.listen(80))
    fatal("listen tcp :80: " + failure->step + ": " + http::systemErrorText(failure->error));

  asio::co_spawn(loops->first(), server.serve(), [](std::exception_ptr thrown, std::error_code ec) {
    fatal("accept tcp :80: " + http::serveFailureText(thrown, ec));
  });

  loops->run();
  return 0;
}

#ifdef W10_ALLOCATOR_JEMALLOC
// Settings for the allocator the release server is linked with, which reads
// this symbol when it starts. A background thread hands freed pages back to
// the system about a second after a spike of connections has ended; without
// it they would wait for the next allocation.
//
// Each thread's cache keeps at most 16 blocks of a size, and none over 512
// bytes: a loop left idle after a spike keeps what its cache holds, and every
// block held there pins the rest of its slab. With the defaults, 10,000 idle
// WebSockets closed left 2.3 times the starting memory on 15 loops (1.6 on
// 2); with these, 1.8 and 1.5. Without any thread cache, or with one arena
// for all threads, memory came back further, but the load channel cost a
// third more CPU on 2 cores (bench/README.md).
extern "C" {
const char* malloc_conf =
    "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0,tcache_max:512,tcache_nslots_small_max:16";
}
#endif

#endif  // W10_ROUTES_ONLY
