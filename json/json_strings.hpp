#pragma once
// JSON string unescaping, for the decodes.

#include <string>
#include <string_view>

namespace json {

// Appends the text of a string's content (between its quotation marks), whose
// escapes have been validated already. Lone surrogate escapes and every byte
// outside a well-formed UTF-8 sequence become U+FFFD.
void appendUnescaped(std::string& out, std::string_view content);

}  // namespace json
