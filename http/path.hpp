#pragma once
// Paths: lexical cleaning, the redirect to a clean path, and
// percent-encoding for Location and links.

#include <string>
#include <string_view>

#include "http/request.hpp"

namespace http {

// Lexical cleaning: runs of "/" folded, "." dropped, ".." dropping the element
// before it (and at the root, itself). The result is always rooted, so "a/b"
// gives "/a/b" and empty gives "/". Keeps no trailing "/".
std::string cleanPath(std::string_view path);

// The router's clean form of a request path: a rooted cleanPath that keeps a
// trailing "/" where the path had one.
std::string cleanRequestPath(std::string_view requestPath);

// The Location of the redirect to a clean path: scheme and host only for an
// absolute-form target, the path percent-encoded, the query as received.
std::string redirectLocation(const Request& request, std::string_view cleanPath);

// Percent-encodes every byte but letters, digits and -._~$&+,/:;=@ as %XX (upper-case).
std::string escapePath(std::string_view path);
void appendEscapedPath(std::string& out, std::string_view path);

}  // namespace http
