#pragma once
// Media type texts: "type/subtype" with optional "; name=value" parameters.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace front {

struct MediaParameter {
  std::string name;   // lower-case
  std::string value;  // unquoted
};

struct MediaType {
  std::string essence;  // lower-case "type/subtype"
  std::vector<MediaParameter> parameters;
};

// Nothing when the text is not a media type; a duplicate parameter name
// counts as malformed.
std::optional<MediaType> parseMediaType(std::string_view text);

// "type/subtype; a=1; b=\"x y\"": parameters sorted by name, values quoted
// where they are not tokens.
std::string formatMediaType(const MediaType& type);

}  // namespace front
