#include "front/media_type.hpp"

#include <algorithm>

#include "base/ascii.hpp"

namespace front {
namespace {

bool isTokenByte(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  static constexpr std::string_view separators = "()<>@,;:\\\"/[]?=";
  return separators.find(static_cast<char>(c)) == std::string_view::npos;
}

bool isToken(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return isTokenByte(static_cast<unsigned char>(c)); });
}

void skipBlanks(std::string_view& text) {
  while (!text.empty() && base::isWhiteSpace(text.front())) text.remove_prefix(1);
}

std::string_view takeToken(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && isTokenByte(static_cast<unsigned char>(text[n]))) ++n;
  std::string_view token = text.substr(0, n);
  text.remove_prefix(n);
  return token;
}

// A quoted-string, with backslash escapes resolved; nothing if unterminated.
std::optional<std::string> takeQuoted(std::string_view& text) {
  std::string value;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      text.remove_prefix(i + 1);
      return value;
    }
    if (c == '\\' && i + 1 < text.size()) c = text[++i];
    value += c;
  }
  return std::nullopt;
}

std::optional<std::string> takeValue(std::string_view& text) {
  if (!text.empty() && text.front() == '"') return takeQuoted(text);
  std::string_view token = takeToken(text);
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

}  // namespace

std::optional<MediaType> parseMediaType(std::string_view text) {
  std::size_t semicolon = text.find(';');
  std::string_view head = text.substr(0, semicolon);
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view{} : text.substr(semicolon);

  skipBlanks(head);
  while (!head.empty() && base::isWhiteSpace(head.back())) head.remove_suffix(1);
  std::string_view type = takeToken(head);
  if (type.empty() || head.empty() || head.front() != '/') return std::nullopt;
  head.remove_prefix(1);
  std::string_view subtype = takeToken(head);
  if (subtype.empty() || !head.empty()) return std::nullopt;

  MediaType result{base::lowerAscii(type) + "/" + base::lowerAscii(subtype), {}};
  for (;;) {
    skipBlanks(rest);
    if (rest.empty()) break;
    if (rest.front() != ';') return std::nullopt;
    rest.remove_prefix(1);
    skipBlanks(rest);
    if (rest.empty()) break;  // a trailing ";" is tolerated
    std::string name = base::lowerAscii(takeToken(rest));
    if (name.empty()) return std::nullopt;
    skipBlanks(rest);
    if (rest.empty() || rest.front() != '=') return std::nullopt;
    rest.remove_prefix(1);
    skipBlanks(rest);
    std::optional<std::string> value = takeValue(rest);
    if (!value) return std::nullopt;
    for (const MediaParameter& p : result.parameters)
      if (p.name == name) return std::nullopt;
    result.parameters.push_back({std::move(name), std::move(*value)});
  }
  return result;
}

std::string formatMediaType(const MediaType& type) {
  std::vector<MediaParameter> parameters = type.parameters;
  std::sort(parameters.begin(), parameters.end(),
            [](const MediaParameter& a, const MediaParameter& b) { return a.name < b.name; });
  std::string out = type.essence;
  for (const MediaParameter& p : parameters) {
    out += "; ";
    out += p.name;
    out += '=';
    if (isToken(p.value)) {
      out += p.value;
      continue;
    }
    out += '"';
    for (char c : p.value) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace front
