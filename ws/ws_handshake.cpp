#include "ws/ws_handshake.hpp"

#include <cstddef>

#include "ws/sha1_base64.hpp"

namespace ws {

namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// tchar of RFC 7230.
bool isTokenChar(char c) {
  return isAlpha(c) || isDigit(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t skipBlanks(std::string_view s, std::size_t at) {
  while (at < s.size() && isBlank(s[at])) ++at;
  return at;
}

}  // namespace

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
    if (http::equalsIgnoringAsciiCase(element, token)) return true;
    if (at == value.size()) return false;
    ++at;  // the ","
  }
}

bool headerHasToken(const http::Request& request, std::string_view name, std::string_view token) {
  for (const http::Header& field : request.headers)
    if (http::equalsIgnoringAsciiCase(field.name, name) && fieldValueHasToken(field.value, token)) return true;
  return false;
}

namespace {

// Character classes of RFC 3986.
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Every character is unreserved, a sub-delim, one of `extra`, or part of a
// well-formed percent-escape.
bool allOf(std::string_view s, std::string_view extra) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !isHexDigit(s[i + 1]) || !isHexDigit(s[i + 2])) return false;
      i += 2;
    } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool validScheme(std::string_view scheme) {
  if (scheme.empty() || !isAlpha(scheme[0])) return false;
  for (char c : scheme)
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// host [":" port], with host an IP literal in brackets or a reg-name / IPv4 address.
bool validHostAndPort(std::string_view hostPort) {
  std::string_view host = hostPort;
  std::string_view port;
  if (!hostPort.empty() && hostPort[0] == '[') {
    std::size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return false;
    if (!allOf(hostPort.substr(1, close - 1), ":")) return false;
    std::string_view after = hostPort.substr(close + 1);
    if (!after.empty() && after[0] != ':') return false;
    port = after.empty() ? after : after.substr(1);
  } else {
    std::size_t colon = hostPort.find(':');
    if (colon != std::string_view::npos) {
      host = hostPort.substr(0, colon);
      port = hostPort.substr(colon + 1);
    }
    if (!allOf(host, "")) return false;
  }
  for (char c : port)
    if (!isDigit(c)) return false;
  return true;
}

}  // namespace

std::optional<std::string_view> urlHostPart(std::string_view url) {
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return std::nullopt;

  // A ":" before any "/", "?" or "#" ends a scheme; a relative reference has none.
  std::string_view rest = url;
  std::size_t colon = url.find(':');
  if (colon != std::string_view::npos && colon < url.find_first_of("/?#")) {
    if (!validScheme(url.substr(0, colon))) return std::nullopt;
    rest = url.substr(colon + 1);
  }

  std::string_view hostPart;
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);
    std::size_t at = authority.find('@');
    if (at != std::string_view::npos) {
      if (!allOf(authority.substr(0, at), ":")) return std::nullopt;
      authority.remove_prefix(at + 1);
    }
    if (!validHostAndPort(authority)) return std::nullopt;
    hostPart = authority;
  }

  // Path, query and fragment: pchar, "/" and "?" (and the one "#").
  std::size_t hash = rest.find('#');
  if (!allOf(rest.substr(0, hash), ":@/?")) return std::nullopt;
  if (hash != std::string_view::npos && !allOf(rest.substr(hash + 1), ":@/?")) return std::nullopt;
  return hostPart;
}

bool sameOrigin(const http::Request& request) {
  std::optional<std::string_view> origin = request.header("Origin");
  if (!origin) return true;
  std::optional<std::string_view> hostPart = urlHostPart(*origin);
  return hostPart && http::equalsIgnoringAsciiCase(*hostPart, request.host);
}

std::optional<http::Answer> upgradeRefusal(const http::Request& request) {
  using http::Answer;
  if (!headerHasToken(request, "Connection", "upgrade")) return Answer::upgradeBadRequest;
  if (!headerHasToken(request, "Upgrade", "websocket")) return Answer::upgradeBadRequest;
  if (request.method != "GET") return Answer::upgradeMethodNotAllowed;
  if (!headerHasToken(request, "Sec-WebSocket-Version", "13")) return Answer::upgradeBadRequest;
  if (!wsUpgrader.checkOrigin(request)) return Answer::upgradeForbidden;
  std::optional<std::string_view> key = request.header("Sec-WebSocket-Key");
  if (!key || key->empty()) return Answer::upgradeBadRequest;
  return std::nullopt;
}

std::string acceptValue(std::string_view key) {
  static constexpr std::string_view guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  std::string input;
  input.reserve(key.size() + guid.size());
  input.append(key).append(guid);
  return sha1Base64(input);
}

}  // namespace ws
