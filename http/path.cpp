#include "http/path.hpp"

#include <vector>

namespace http {

std::string cleanPath(std::string_view path) {
  std::vector<std::string_view> elements;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view element = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (!elements.empty()) elements.pop_back();  // above the root ".." stays at the root
      continue;
    }
    elements.push_back(element);
  }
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

}  // namespace http
