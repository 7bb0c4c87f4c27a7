#pragma once
// The pure rules of the opening handshake: the tests in their order, the
// same-origin rule and the accept value. No sockets here.

#include <optional>
#include <string>
#include <string_view>

#include "http/answers.hpp"
#include "http/request.hpp"
#include "ws/ws_policy.hpp"

namespace ws {

// The host part of a URL: host and, when written, ":" and port, without user
// information; empty for a URL without authority. Nothing when the text is
// not a URL by RFC 3986 syntax.
std::optional<std::string_view> urlHostPart(std::string_view url);

// No "Origin" field, or the first one's host part equals the request's host
// with only ASCII letters folded.
bool sameOrigin(const http::Request& request);

// The tests before the takeover, in their order: the refusal of the first
// that fails, nothing when all pass.
std::optional<http::Answer> upgradeRefusal(const http::Request& request);

// Base64 of the SHA-1 of the key and the protocol's GUID: 28 characters.
std::string acceptValue(std::string_view key);

// The whole 101 answer to the key, and nothing else: no Date, no protocol,
// no extension, no body.
std::string switchingProtocols(std::string_view key);

}  // namespace ws
