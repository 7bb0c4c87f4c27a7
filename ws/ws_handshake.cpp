#include "ws/ws_handshake.hpp"

#include <cstddef>

#include "base/ascii.hpp"
#include "http/field_syntax.hpp"
#include "ws/sha1_base64.hpp"

namespace ws {

std::optional<std::string_view> urlHostPart(std::string_view url) {
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return std::nullopt;

  // A ":" before any "/", "?" or "#" ends a scheme; a relative reference has none.
  std::string_view rest = url;
  std::size_t colon = url.find(':');
  if (colon != std::string_view::npos && colon < url.find_first_of("/?#")) {
    if (colon == 0 || http::uriSchemeLength(url) != colon) return std::nullopt;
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
      if (!http::isUriText(authority.substr(0, at), ":")) return std::nullopt;
      authority.remove_prefix(at + 1);
    }
    if (!http::isValidHostPort(authority, true, http::PortRule::optional)) return std::nullopt;
    hostPart = authority;
  }

  // Path, query and fragment: pchar, "/" and "?" (and the one "#").
  std::size_t hash = rest.find('#');
  if (!http::isUriText(rest.substr(0, hash), ":@/?")) return std::nullopt;
  if (hash != std::string_view::npos && !http::isUriText(rest.substr(hash + 1), ":@/?")) return std::nullopt;
  return hostPart;
}

bool sameOrigin(const http::Request& request) {
  std::optional<std::string_view> origin = request.header("Origin");
  if (!origin) return true;
  std::optional<std::string_view> hostPart = urlHostPart(*origin);
  return hostPart && base::equalsIgnoringAsciiCase(*hostPart, request.host);
}

std::optional<http::Answer> upgradeRefusal(const http::Request& request) {
  using http::Answer;
  if (!http::headerHasToken(request, "Connection", "upgrade")) return Answer::upgradeBadRequest;
  if (!http::headerHasToken(request, "Upgrade", "websocket")) return Answer::upgradeBadRequest;
  if (request.method != "GET") return Answer::upgradeMethodNotAllowed;
  if (!http::headerHasToken(request, "Sec-WebSocket-Version", "13")) return Answer::upgradeBadRequest;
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

std::string switchingProtocols(std::string_view key) {
  std::string response =
      "HTTP/1.1 101 Switching Protocols\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Accept: ";
  response += acceptValue(key);
  response += "\r\n\r\n";
  return response;
}

}  // namespace ws
