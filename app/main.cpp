// The diet-plan server's entry: its loops, its listener on port 80, and the
// fatal line when either cannot be had.

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include <asio/co_spawn.hpp>

#include "app/routes.hpp"
#include "http/event_loops.hpp"
#include "http/log_line.hpp"
#include "http/loop_count.hpp"
#include "http/send_file.hpp"
#include "http/server.hpp"
#include "http/system_error_text.hpp"
#include "plans/plan_file.hpp"

namespace {

// _Exit runs no destructors and no atexit handlers, so nothing is torn down under loop threads
// that may still be running.
[[noreturn]] void fatal(const std::string& text) {
  http::logLineNow(text);
  std::_Exit(1);
}

}  // namespace

int main() {
  http::ignoreBrokenPipeSignal();
  plans::ignoreFileSizeSignal();
  // The optional lets the loops be made inside the try block and still outlive it; the server
  // below works on their executors.
  std::optional<http::EventLoops> loops;
  try {
    loops.emplace(http::eventLoopCount());
  } catch (const std::system_error& e) {
    fatal(std::string("event loops: ") + e.what());
  }
  http::Server server(loops->executors(), app::routes());
  if (auto failure = server.listen(80))
    fatal("listen tcp :80: " + failure->step + ": " + http::systemErrorText(failure->error));

  // However serve() ends, with an exception, an error code or neither, this handler ends the
  // process.
  asio::co_spawn(loops->first(), server.serve(), [](std::exception_ptr thrown, std::error_code ec) {
    fatal("accept tcp :80: " + http::serveFailureText(thrown, ec));
  });

  loops->run();
  return 0;
}
