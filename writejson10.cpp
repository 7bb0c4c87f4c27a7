// The diet-plan server: the route table and the process entry.

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "front/file_service.hpp"
#include "http/log_line.hpp"
#include "http/router.hpp"
#include "http/send_file.hpp"
#include "http/server.hpp"
#include "http/system_error_text.hpp"
#include "plans/load_channel.hpp"
#include "plans/save_channel.hpp"

namespace {

// In order: the load channel, the save channel, the front end's files.
http::Handler routeTable() {
  auto router = std::make_shared<http::Router>();
  router->addExact("/socket2", plans::WsEndpoint2);
  router->addExact("/socket", plans::WsEndpoint);
  router->addPrefix("/", front::fileService("./dist/"));
  return [router](http::ResponseWriter& writer, http::Request& request) {
    return router->dispatch(writer, request);
  };
}

[[noreturn]] void fatal(const std::string& text) {
  http::logLineNow(text);
  std::_Exit(1);
}

}  // namespace

int main() {
  http::ignoreBrokenPipeSignal();
  asio::io_context io;
  http::Server server(io, routeTable());
  if (auto failure = server.listen(80))
    fatal("listen tcp :80: " + failure->step + ": " + http::systemErrorText(failure->error));

  asio::co_spawn(io, server.serve(), [](std::exception_ptr thrown, std::error_code ec) {
    fatal("accept tcp :80: " + http::serveFailureText(thrown, ec));
  });

  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
  io.run();
  for (std::thread& t : pool) t.join();
  return 0;
}
