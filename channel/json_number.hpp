#pragma once
// JSON numbers into single-precision weights.

#include <optional>
#include <string_view>

namespace channel {

// The nearest float to the decimal value of a JSON number (ties to even),
// rounded once from the text. Tiny magnitudes become subnormals or a zero of
// the number's sign; no value when the magnitude would round to infinity.
// `number` must already match the JSON number grammar.
std::optional<float> floatFromJsonNumber(std::string_view number);

}  // namespace channel
