/*
 * Compares names without regard to ASCII case and finds header fields by walking the list in
 * order.
 */
#include "http/request.hpp"

namespace http {

namespace {
// Bytes outside A to Z come back unchanged, so the locale plays no part in a comparison.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const Header& h : headers)
    if (equalsIgnoringAsciiCase(h.name, name)) return h.value;
  return std::nullopt;
}

}  // namespace http
