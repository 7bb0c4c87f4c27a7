#pragma once
// UTF-8 well-formedness and JSON string unescaping, shared by the decodes and
// the reply encoding.

#include <cstddef>
#include <string>
#include <string_view>

namespace json {

// Length of the well-formed UTF-8 sequence (RFC 3629) at the start of `bytes`,
// or 0 when its first byte begins none.
std::size_t wellFormedLength(std::string_view bytes);

void appendCodePoint(std::string& out, char32_t codePoint);
inline void appendReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// Appends the text of a string's content (between its quotation marks), whose
// escapes have been validated already. Lone surrogate escapes and every byte
// outside a well-formed sequence become U+FFFD.
void appendUnescaped(std::string& out, std::string_view content);

}  // namespace json
