#include "front/conditional.hpp"

#include "base/ascii.hpp"
#include "http/http_date.hpp"

namespace front {
namespace {

bool isGetOrHead(std::string_view method) { return method == "GET" || method == "HEAD"; }

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && base::isWhiteSpace(s.front())) s.remove_prefix(1);
  return s;
}

// One entity tag ("x" or W/"x") at the start of `s`; its length, or 0.
std::size_t entityTagLength(std::string_view s) {
  std::size_t start = s.starts_with("W/") ? 2 : 0;
  if (s.size() < start + 2 || s[start] != '"') return 0;
  for (std::size_t i = start + 1; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') return i + 1;
    if (!(c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80)) return 0;
  }
  return 0;
}

// Walks a list of entity tags; true when a "*" comes before anything that is
// not a well-formed entity tag. Tags themselves never match here.
bool listReachesStar(std::string_view list) {
  for (;;) {
    list = trimLeft(list);
    if (list.empty()) return false;
    if (list.front() == ',') {
      list.remove_prefix(1);
      continue;
    }
    if (list.front() == '*') return true;
    std::size_t tag = entityTagLength(list);
    if (tag == 0) return false;
    list.remove_prefix(tag);
  }
}

// The date of a field, when it has one and the time is known.
std::optional<std::time_t> comparableDate(const std::optional<std::string_view>& field, ModTime modified) {
  if (!field || isUnset(modified)) return std::nullopt;
  return http::parseHttpDate(*field);
}

std::optional<std::string_view> nonEmpty(std::optional<std::string_view> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

bool isUnset(ModTime t) { return t.seconds == 0 && t.nanoseconds == 0; }

ConditionalHeaders conditionalHeadersOf(const http::Request& request) {
  return {
      nonEmpty(request.header("If-Match")),
      nonEmpty(request.header("If-Unmodified-Since")),
      nonEmpty(request.header("If-None-Match")),
      nonEmpty(request.header("If-Modified-Since")),
      nonEmpty(request.header("If-Range")),
  };
}

Precondition evaluatePreconditions(std::string_view method, const ConditionalHeaders& headers,
                                   ModTime modified) {
  if (headers.ifMatch) {
    if (!listReachesStar(*headers.ifMatch)) return Precondition::failed;
  } else if (auto date = comparableDate(headers.ifUnmodifiedSince, modified)) {
    if (modified.seconds > *date) return Precondition::failed;
  }

  if (headers.ifNoneMatch) {
    if (!listReachesStar(*headers.ifNoneMatch)) return Precondition::proceed;
    return isGetOrHead(method) ? Precondition::notModified : Precondition::failed;
  }
  return listingNotModified(method, headers, modified) ? Precondition::notModified : Precondition::proceed;
}

bool listingNotModified(std::string_view method, const ConditionalHeaders& headers, ModTime modified) {
  if (!isGetOrHead(method)) return false;
  auto date = comparableDate(headers.ifModifiedSince, modified);
  return date && modified.seconds <= *date;
}

bool rangeStands(std::string_view method, const ConditionalHeaders& headers, ModTime modified) {
  if (!isGetOrHead(method) || !headers.ifRange) return true;
  std::string_view value = *headers.ifRange;
  if (entityTagLength(trimLeft(value)) != 0) return false;
  if (isUnset(modified)) return false;
  std::optional<std::time_t> date = http::parseHttpDate(value);
  return date && *date == modified.seconds;
}

}  // namespace front
