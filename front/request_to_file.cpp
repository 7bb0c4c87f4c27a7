#include "front/request_to_file.hpp"

#include "http/path.hpp"

namespace front {

std::string redirectLocation(std::string_view target, std::string_view rawQuery) {
  std::string location(target);
  if (!rawQuery.empty()) {
    location += '?';
    location += rawQuery;
  }
  return location;
}

std::optional<std::string> indexPageRedirect(std::string_view requestPath) {
  if (requestPath.ends_with("/index.html")) return std::string("./");
  return std::nullopt;
}

std::string fileNameOf(std::string_view requestPath) {
  if (requestPath.starts_with('/')) return http::cleanPath(requestPath);
  std::string rooted = "/";
  rooted += requestPath;
  return http::cleanPath(rooted);
}

std::string_view lastElement(std::string_view requestPath) {
  while (requestPath.size() > 1 && requestPath.back() == '/') requestPath.remove_suffix(1);
  std::size_t slash = requestPath.rfind('/');
  if (slash == std::string_view::npos || requestPath.size() == 1) return requestPath;
  return requestPath.substr(slash + 1);
}

std::optional<std::string> trailingSlashRedirect(std::string_view requestPath, bool isDirectory) {
  bool endsWithSlash = requestPath.ends_with('/');
  if (isDirectory && !endsWithSlash) return std::string(lastElement(requestPath)) + "/";
  if (!isDirectory && endsWithSlash) return "../" + std::string(lastElement(requestPath));
  return std::nullopt;
}

std::string filePathOf(std::string_view root, std::string_view fileName) {
  std::string path(root);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) path.assign(1, '.');  // not `= "."`: g++ 12 warns falsely (-Wrestrict) at -O3
  if (fileName == "/") return path;
  if (path == "/") path.clear();
  path += fileName;
  return path;
}

std::string indexFileNameOf(std::string_view directoryFileName) {
  std::string name(directoryFileName);
  while (!name.empty() && name.back() == '/') name.pop_back();
  name += "/index.html";
  return name;
}

}  // namespace front
