#pragma once
// Content sniffing for files whose extension names no type: the signatures of
// the WHATWG MIME Sniffing Standard, then text or binary.

#include <cstddef>
#include <string_view>

namespace front {

// How many leading bytes the sniffer looks at.
inline constexpr std::size_t sniffLength = 512;

// Always a type; only the first sniffLength bytes of `head` count.
std::string_view sniffContentType(std::string_view head);

}  // namespace front
