/*
 * Reduces paths to one rooted form and writes them percent-encoded for redirects and links. A path
 * that is already clean is only copied; any other is split at "/" and rebuilt from the elements
 * that remain. cleanRequestPath builds on cleanPath and restores the trailing "/" it drops.
 * Cleaning works on plain bytes and escaping comes last, so "%2E" is not seen as a dot here.
 */
#include "http/path.hpp"

#include <vector>

namespace http {

namespace {

// Rooted, with no empty, "." or ".." element but for one trailing "/": what
// cleanPath gives, or that and a "/".
bool isCleanBesidesTrailingSlash(std::string_view path) {
  if (!path.starts_with('/')) return false;
  for (std::string_view rest = path.substr(1); !rest.empty();) {
    std::size_t slash = rest.find('/');
    std::string_view element = rest.substr(0, slash);
    if (element.empty() || element == "." || element == "..") return false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

}  // namespace

std::string cleanPath(std::string_view path) {
  if (isCleanBesidesTrailingSlash(path)) {
    if (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    return std::string(path);
  }
  std::vector<std::string_view> elements;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view element = path.substr(0, slash);
    // Without the npos case, slash + 1 would wrap to 0 and the loop would never end.
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (!elements.empty()) elements.pop_back();  // above the root ".." stays at the root
      continue;
    }
    elements.push_back(element);
  }
  // "/a/./b/../c/" leaves a and c, so "/a/c"; "/a/.." leaves nothing and gives the root.
  if (elements.empty()) return "/";
  std::string clean;
  for (std::string_view element : elements) {
    clean += '/';
    clean += element;
  }
  return clean;
}

std::string cleanRequestPath(std::string_view requestPath) {
  if (requestPath.empty()) return "/";
  std::string clean = cleanPath(requestPath);
  // The root already ends in "/", so "/a/../" must stay "/" and not become "//".
  if (requestPath.ends_with('/') && clean != "/") clean += '/';
  return clean;
}

namespace {
bool staysUnescaped(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos;
}
}  // namespace

void appendEscapedPath(std::string& out, std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  // Unsigned, since a negative char would index outside hex; byte 0xC3 gives "%C3".
  for (unsigned char c : path) {
    if (staysUnescaped(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
}

std::string escapePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  appendEscapedPath(out, path);
  return out;
}

std::string redirectLocation(const Request& request, std::string_view cleanPath) {
  std::string location;
  if (!request.scheme.empty()) {
    location += request.scheme;
    location += "://";
    location += request.authority;
  }
  appendEscapedPath(location, cleanPath);
  // The query goes out unescaped: encoding it again would turn "%20" into "%2520".
  if (request.hasQuery) {
    location += '?';
    location += request.rawQuery;
  }
  return location;
}

}  // namespace http
