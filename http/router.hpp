#pragma once
// An ordered route table over decoded paths, with the path-cleaning
// redirect in front of it: a request whose path is not clean reaches no route.

#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "http/handler.hpp"

namespace http {

class Router {
 public:
  // Matches when the whole decoded path equals `path`, byte for byte.
  void addExact(std::string path, Handler handler);
  // Matches every path that begins with `prefix`.
  void addPrefix(std::string prefix, Handler handler);

  asio::awaitable<void> dispatch(ResponseWriter& writer, Request& request) const;

 private:
  struct Route {
    bool exact;
    std::string path;
    Handler handler;
  };
  const Route* match(const std::string& path) const;

  std::vector<Route> routes_;
};

// The Location of the redirect to a clean path: scheme and host only for an
// absolute-form target, the path percent-encoded, the query as received.
std::string redirectLocation(const Request& request, std::string_view cleanPath);

}  // namespace http
