/*
 * Redirects requests with unclean paths and hands the others to the first matching route in order
 * of registration, so a broad prefix added early hides later routes.
 */
#include "http/router.hpp"

#include "http/path.hpp"

namespace http {

void Router::addExact(std::string path, Handler handler) {
  routes_.push_back({true, std::move(path), std::move(handler)});
}

void Router::addPrefix(std::string prefix, Handler handler) {
  routes_.push_back({false, std::move(prefix), std::move(handler)});
}

const Router::Route* Router::match(const std::string& path) const {
  for (const Route& route : routes_) {
    // Prefixes are compared as plain text, not by path segment: "/img" also matches "/imgs".
    if (route.exact ? path == route.path : path.starts_with(route.path)) return &route;
  }
  return nullptr;
}

asio::awaitable<void> Router::dispatch(ResponseWriter& writer, Request& request) const {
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

std::string redirectLocation(const Request& request, std::string_view cleanPath) {
  std::string location;
  if (!request.scheme.empty()) {
    location += request.scheme;
    location += "://";
    location += request.authority;
  }
  appendEscapedPath(location, cleanPath);
  // Testing hasQuery rather than an empty rawQuery lets a bare "?" survive the redirect.
  if (request.hasQuery) {
    location += '?';
    location += request.rawQuery;
  }
  return location;
}

}  // namespace http
