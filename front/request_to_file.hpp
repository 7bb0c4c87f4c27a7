#pragma once
// From a request path to the file to serve: the decisions made before and
// right after opening, with no file system access.

#include <optional>
#include <string>
#include <string_view>

namespace front {

// The relative target of a redirect, with "?" and the raw query appended
// when the query is not empty.
std::string redirectLocation(std::string_view target, std::string_view rawQuery);

// "./" for any path ending in "/index.html": the directory is its canonical form.
std::optional<std::string> indexPageRedirect(std::string_view requestPath);

// The rooted, lexically clean file name, without a trailing "/".
std::string fileNameOf(std::string_view requestPath);

// The text after the last "/" once trailing "/" are removed.
std::string_view lastElement(std::string_view requestPath);

// Directories are addressed with a trailing "/", files without one.
std::optional<std::string> trailingSlashRedirect(std::string_view requestPath, bool isDirectory);

// The root directory joined with a rooted, clean file name.
std::string filePathOf(std::string_view root, std::string_view fileName);

// The file "index.html" in the directory of that file name.
std::string indexFileNameOf(std::string_view directoryFileName);

}  // namespace front
