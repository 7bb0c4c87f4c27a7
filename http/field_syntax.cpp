/*
 * Checks and searches the text of a request's header fields and target without copying it: the
 * functions take views, and trimBlanks hands back a view into its caller's bytes. One compile-time
 * table of token characters serves the token tests and the list search built on them. Host and URI
 * checks rest on a shared percent-escape walk, with the IP literal forms parsed by hand. Nothing
 * here keeps state between calls, so the functions may be called in any order.
 */
#include "http/field_syntax.hpp"

#include <array>

namespace http {

using base::isAlnum;
using base::isAlpha;
using base::isBlank;
using base::isDigit;
using base::isHexDigit;

namespace {

constexpr std::array<bool, 256> tchars = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = isAlnum(static_cast<unsigned char>(c));
  for (unsigned char c : std::string_view("!#$%&'*+-.^_`|~")) t[c] = true;
  return t;
}();

std::size_t skipBlanks(std::string_view s, std::size_t at) {
  while (at < s.size() && isBlank(s[at])) ++at;
  return at;
}

}  // namespace

bool isTokenChar(unsigned char c) { return tchars[c]; }

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  // The loop variable is unsigned because it indexes the table: a byte of 0x80 or more held in a
  // signed char would give a negative index.
  for (unsigned char c : s)
    if (!tchars[c]) return false;
  return true;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool listHasMember(const Request& request, std::string_view name, std::string_view token) {
  for (const Header& h : request.headers) {
    if (!base::equalsIgnoringAsciiCase(h.name, name)) continue;
    bool found = false;
    forEachListMember(h.value, [&](std::string_view member) {
      // Each member overwrites the result, so the callback returns false at a match; a later
      // member would otherwise undo it.
      found = base::equalsIgnoringAsciiCase(member, token);
      return !found;
    });
    if (found) return true;
  }
  return false;
}

// Walks the list strictly from the left and gives up at the first element that is not a lone
// token. With "close" sought, "close, a b" matches before the bad element is reached, while "a b,
// close" and ", close" do not.
bool fieldValueHasToken(std::string_view value, std::string_view token) {
  std::size_t at = 0;
  for (;;) {
    at = skipBlanks(value, at);
    std::size_t start = at;
    while (at < value.size() && isTokenChar(value[at])) ++at;
    if (at == start) return false;
    std::string_view element = value.substr(start, at - start);
    at = skipBlanks(value, at);
    if (at < value.size() && value[at] != ',') return false;
    if (base::equalsIgnoringAsciiCase(element, token)) return true;
    if (at == value.size()) return false;
    ++at;  // the ","
  }
}

bool headerHasToken(const Request& request, std::string_view name, std::string_view token) {
  for (const Header& field : request.headers)
    if (base::equalsIgnoringAsciiCase(field.name, name) && fieldValueHasToken(field.value, token)) return true;
  return false;
}

namespace {

// The character classes of RFC 3986.
bool isUnreserved(unsigned char c) { return isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(unsigned char c) { return c < 0x80 && std::string_view("!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos; }

// Every byte unreserved, a sub-delim, accepted by `extra`, or part of a
// well-formed percent-escape.
template <typename Extra>
bool allUriText(std::string_view s, Extra extra) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = s[i];
    if (c == '%') {
      // Both hex digits must lie within the text: "%41" passes, "%4" at the end does not.
      if (i + 2 >= s.size() || !isHexDigit(s[i + 1]) || !isHexDigit(s[i + 2])) return false;
      i += 2;
    } else if (!isUnreserved(c) && !isSubDelim(c) && !extra(c)) {
      return false;
    }
  }
  return true;
}

bool isIpv4(std::string_view s) {
  int parts = 0;
  while (true) {
    std::size_t n = 0;
    int value = 0;
    while (n < s.size() && isDigit(s[n]) && n < 3) value = value * 10 + (s[n++] - '0');
    // At most three digits are taken, so the value stays below 1000. "0" passes, "01" and "256" do
    // not; a fourth digit fails below, where a dot or the end is due.
    if (n == 0 || value > 255 || (n > 1 && s[0] == '0')) return false;
    s.remove_prefix(n);
    if (++parts == 4) return s.empty();
    if (s.empty() || s.front() != '.') return false;
    s.remove_prefix(1);
  }
}

bool isIpv6(std::string_view s) {
  int groups = 0;
  bool elided = false;
  if (s.starts_with("::")) {
    elided = true;
    s.remove_prefix(2);
  } else if (s.starts_with(":")) {
    return false;
  }
  while (!s.empty()) {
    std::size_t n = 0;
    while (n < s.size() && isHexDigit(s[n])) ++n;
    if (n < s.size() && s[n] == '.') {  // trailing IPv4 takes two groups
      // The digits counted so far are still in the text, so the IPv4 check sees its first number
      // whole; it also demands that the address end there.
      if (!isIpv4(s)) return false;
      groups += 2;
      s = {};
      break;
    }
    if (n == 0 || n > 4) return false;
    ++groups;
    s.remove_prefix(n);
    if (s.empty()) break;
    if (s.starts_with("::")) {
      if (elided) return false;
      elided = true;
      s.remove_prefix(2);
    } else if (s.front() == ':' && s.size() > 1) {
      s.remove_prefix(1);
    } else {
      return false;
    }
  }
  // "::" has to stand for at least one group: "1:2:3:4:5:6:7::" has seven and passes, an eighth
  // would not. Without it, exactly eight are needed.
  return elided ? groups < 8 : groups == 8;
}

bool isIpvFuture(std::string_view s) {
  if (s.size() < 4 || (s[0] | 0x20) != 'v') return false;
  std::size_t i = 1;
  while (i < s.size() && isHexDigit(s[i])) ++i;
  // Needs a hex digit after the "v" and a character after the dot; "v1.a" is the shortest form
  // that passes.
  if (i == 1 || i >= s.size() - 1 || s[i] != '.') return false;
  for (unsigned char c : s.substr(i + 1))
    if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
  return true;
}

// Raw UTF-8 too, from clients that skip IDNA.
bool isRegName(std::string_view s) {
  return allUriText(s, [](unsigned char c) { return c >= 0x80; });
}

}  // namespace

bool isValidHostPort(std::string_view s, bool allowEmptyHost, PortRule portRule) {
  std::string_view host;
  std::string_view rest;
  if (s.starts_with("[")) {
    std::size_t close = s.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view literal = s.substr(1, close - 1);
    if (!isIpv6(literal) && !isIpvFuture(literal)) return false;
    host = s.substr(0, close + 1);
    rest = s.substr(close + 1);
  } else {
    // Splitting at the first colon refuses an IPv6 address without brackets: "::1" leaves "::1" as
    // the port part, whose second colon is no digit.
    std::size_t colon = s.find(':');
    host = s.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : s.substr(colon);
    if (!isRegName(host)) return false;  // IPv4 addresses are reg-names too
  }
  if (host.empty() && !allowEmptyHost) return false;
  if (rest.empty()) return portRule == PortRule::optional;
  if (rest.front() != ':') return false;
  for (unsigned char c : rest.substr(1))
    if (!isDigit(c)) return false;
  // A bare ":" with no digits passes only where the port is optional.
  return portRule == PortRule::optional || rest.size() > 1;
}


std::size_t uriSchemeLength(std::string_view s) {
  if (s.empty() || !isAlpha(s[0])) return 0;
  std::size_t i = 1;
  while (i < s.size() && (isAlnum(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
  return i;
}

bool isUriText(std::string_view s, std::string_view extra) {
  return allUriText(s, [extra](unsigned char c) {
    // Bytes from 0x80 up are refused even if listed in the extra characters, unlike in a host
    // name.
    return c < 0x80 && extra.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

}  // namespace http
