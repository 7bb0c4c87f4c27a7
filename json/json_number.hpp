#pragma once
// JSON numbers into single-precision weights.

#include <string_view>

namespace json {

// Sets `value` to the nearest float to the decimal value of a JSON number
// (ties to even), rounded once from the text. Tiny magnitudes become
// subnormals or a zero of the number's sign. False, with `value` left as it
// was, when the magnitude would round to infinity. `number` must already
// match the JSON number grammar.
bool floatFromJsonNumber(std::string_view number, float& value);

}  // namespace json
