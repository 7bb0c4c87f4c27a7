#pragma once
// An ordered route table over decoded paths, with the path-cleaning
// redirect in front of it: a request whose path is not clean reaches no route.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "http/handler.hpp"
#include "http/path.hpp"

namespace http {

template <typename Stream>
class BasicRouter {
 public:
  using Handler = BasicHandler<Stream>;

  // Matches when the whole decoded path equals `path`, byte for byte.
  void addExact(std::string path, Handler handler) { routes_.push_back({true, std::move(path), std::move(handler)}); }
  // Matches every path that begins with `prefix`.
  void addPrefix(std::string prefix, Handler handler) {
    routes_.push_back({false, std::move(prefix), std::move(handler)});
  }

  asio::awaitable<void> dispatch(BasicResponseWriter<Stream>& writer, Request& request) const {
    std::string clean = cleanRequestPath(request.path);
    if (clean != request.path) {
      writer.setHeader("Location", redirectLocation(request, clean));
      writer.writeHeader(301);
      co_return;
    }
    const Route* route = match(request.path);
    if (!route) {
      writer.writeHeader(404);
      co_return;
    }
    co_await route->handler(writer, request);
  }

 private:
  struct Route {
    bool exact;
    std::string path;
    Handler handler;
  };

  const Route* match(const std::string& path) const {
    for (const Route& route : routes_) {
      if (route.exact ? path == route.path : path.starts_with(route.path)) return &route;
    }
    return nullptr;
  }

  std::vector<Route> routes_;
};

// The server's.
using Router = BasicRouter<Socket>;

}  // namespace http
