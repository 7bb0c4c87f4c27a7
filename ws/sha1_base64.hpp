#pragma once
// Standard Base64 (RFC 4648) of the SHA-1 digest of some bytes, from the
// system's crypto library: 28 characters.

#include <string>
#include <string_view>

namespace ws {

std::string sha1Base64(std::string_view bytes);

}  // namespace ws
