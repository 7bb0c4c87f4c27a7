/*
 * Builds the route table once and returns it as a single handler that forwards each request to it;
 * the overload without arguments fills in the process's own handlers.
 */
#include "app/routes.hpp"

#include <memory>

#include "front/file_service.hpp"
#include "http/router.hpp"
#include "plans/load_channel.hpp"
#include "plans/save_channel.hpp"

namespace app {

http::Handler routes(http::Handler load, http::Handler save, http::Handler files) {
  // `router`: built once, before the listener starts, and never changed.
  auto router = std::make_shared<http::Router>();
  router->addExact("/socket2", std::move(load));
  router->addExact("/socket", std::move(save));
  router->addPrefix("/", std::move(files));
  // The captured shared_ptr keeps the router alive as long as a copy of the handler exists.
  return [router](http::ResponseWriter& writer, http::Request& request) { return router->dispatch(writer, request); };
}

http::Handler routes() { return routes(plans::WsEndpoint2, plans::WsEndpoint, front::fileService("./dist/")); }

}  // namespace app
