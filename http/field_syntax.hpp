#pragma once
// The syntax that header fields and request targets share: tokens,
// comma-separated lists, hosts and ports, and the pieces of URIs (RFC 9110,
// RFC 3986). Pure functions over bytes.

#include <cstddef>
#include <string_view>

#include "base/ascii.hpp"
#include "http/request.hpp"

namespace http {

// tchar of RFC 9110: letters, digits and !#$%&'*+-.^_`|~
bool isTokenChar(unsigned char c);
bool isToken(std::string_view s);

// Without the blanks (space, tab) at either end.
std::string_view trimBlanks(std::string_view s);

// Hands `visit` each member of a comma-separated list, its blanks trimmed,
// empty members too, until `visit` gives false; false then.
template <typename Visit>
bool forEachListMember(std::string_view list, Visit visit) {
  for (;;) {
    const std::size_t comma = list.find(',');
    if (!visit(trimBlanks(list.substr(0, comma)))) return false;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

// Whether a member of some field of that name is the token, with ASCII
// letters folded. Empty members and members that are no token are passed
// over, as RFC 9110 asks of a list's recipient: the reading by which the
// connection's options are found.
bool listHasMember(const Request& request, std::string_view name, std::string_view token);

// `headerHasToken` for one field value: true when an element is the token
// (ASCII letters folded), walking the elements in order. Stricter than a
// list's recipient: the value is given up at an empty element, and at
// anything but a blank or "," after a token.
bool fieldValueHasToken(std::string_view value, std::string_view token);

// True when some field of that name holds the token, as above.
bool headerHasToken(const Request& request, std::string_view name, std::string_view token);

// host [":" port]: an IP literal in brackets, an IPv4 address or a reg-name
// (raw UTF-8 included, from clients that skip IDNA), and a port of digits.
enum class PortRule { optional, required };
bool isValidHostPort(std::string_view s, bool allowEmptyHost, PortRule portRule);

// The length of the URI scheme (ALPHA *(ALPHA / DIGIT / "+" / "-" / ".")) at
// the start of `s`; 0 when none begins it.
std::size_t uriSchemeLength(std::string_view s);

// Every byte unreserved, a sub-delim, one of `extra`, or part of a
// well-formed percent-escape.
bool isUriText(std::string_view s, std::string_view extra);

}  // namespace http
