#pragma once
// Conditional requests against a modification time. The service has no
// entity tags of its own, so an entity tag never matches.

#include <cstdint>
#include <optional>
#include <string_view>

#include "http/request.hpp"

namespace front {

struct ModTime {
  std::int64_t seconds = 0;  // since the Unix epoch
  std::int64_t nanoseconds = 0;
};

// The epoch itself stands for "no time known".
bool isUnset(ModTime t);

// The fields that count; an empty field counts as absent. The initialisers
// let a caller name only the fields it sets without a warning from g++.
struct ConditionalHeaders {
  std::optional<std::string_view> ifMatch = std::nullopt;
  std::optional<std::string_view> ifUnmodifiedSince = std::nullopt;
  std::optional<std::string_view> ifNoneMatch = std::nullopt;
  std::optional<std::string_view> ifModifiedSince = std::nullopt;
  std::optional<std::string_view> ifRange = std::nullopt;
};

ConditionalHeaders conditionalHeadersOf(const http::Request& request);

enum class Precondition { proceed, notModified, failed };

// If-Match, If-Unmodified-Since, If-None-Match and If-Modified-Since, in the
// order of RFC 9110 section 13.2.2.
Precondition evaluatePreconditions(std::string_view method, const ConditionalHeaders& headers,
                                   ModTime modified);

// The only condition a directory listing honours: If-Modified-Since.
bool listingNotModified(std::string_view method, const ConditionalHeaders& headers, ModTime modified);

// Whether a present "Range" field still counts after If-Range.
bool rangeStands(std::string_view method, const ConditionalHeaders& headers, ModTime modified);

}  // namespace front
