#pragma once
// UTF-8 as RFC 3629 has it: no overlong forms, no encoded surrogates,
// nothing above U+10FFFF.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Length of the well-formed sequence at the start of `bytes`, or 0 when its
// first byte begins none.
std::size_t wellFormedLength(std::string_view bytes);

// Whether `bytes` is well-formed UTF-8 throughout.
bool isValidUtf8(std::string_view bytes);

void appendCodePoint(std::string& out, char32_t codePoint);
inline void appendReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }  // U+FFFD

}  // namespace base
