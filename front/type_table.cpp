#include "front/type_table.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "front/media_type.hpp"

namespace front {
namespace {

struct BuiltInType {
  std::string_view extension;
  std::string_view type;
};

constexpr BuiltInType builtInTypes[] = {
    {".avif", "image/avif"},
    {".css", "text/css; charset=utf-8"},
    {".gif", "image/gif"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".wasm", "application/wasm"},
    {".webp", "image/webp"},
    {".xml", "text/xml; charset=utf-8"},
};

// The JavaScript media types of RFC 9239: text/javascript and its aliases.
constexpr std::string_view javaScriptTypes[] = {
    "text/javascript",   "application/javascript", "application/x-javascript", "text/javascript1.0",
    "text/javascript1.1", "text/javascript1.2",    "text/javascript1.3",       "text/javascript1.4",
    "text/javascript1.5", "text/jscript",          "text/livescript",          "text/ecmascript",
    "application/ecmascript", "application/x-ecmascript", "text/x-ecmascript",
};

// A browser runs a module script only when it comes with a JavaScript type:
// a registry that maps ".js" to something else (text/plain, say) would stop
// the front end from loading, so for scripts only a JavaScript type counts.
bool fitsExtension(std::string_view extension, std::string_view type) {
  std::string lower = base::lowerAscii(extension);
  if (lower != ".js" && lower != ".mjs") return true;
  std::optional<MediaType> parsed = parseMediaType(type);
  return parsed && std::find(std::begin(javaScriptTypes), std::end(javaScriptTypes), parsed->essence) !=
                       std::end(javaScriptTypes);
}

}  // namespace

void TypeTable::add(std::string_view extension, std::string_view type) {
  exact_.insert_or_assign(std::string(extension), std::string(type));
  lower_.insert_or_assign(base::lowerAscii(extension), std::string(type));
}

std::string_view TypeTable::lookup(std::string_view extension) const {
  if (auto found = exact_.find(extension); found != exact_.end()) return found->second;
  if (auto found = lower_.find(base::lowerAscii(extension)); found != lower_.end()) return found->second;
  return {};
}

std::optional<std::string> acceptRegisteredType(std::string_view type) {
  std::optional<MediaType> parsed = parseMediaType(type);
  if (!parsed) return std::nullopt;
  if (!type.starts_with("text/")) return std::string(type);
  for (const MediaParameter& p : parsed->parameters)
    if (p.name == "charset" && !p.value.empty()) return std::string(type);
  std::erase_if(parsed->parameters, [](const MediaParameter& p) { return p.name == "charset"; });
  parsed->parameters.push_back({"charset", "utf-8"});
  return formatMediaType(*parsed);
}

TypeTable buildTypeTable(const std::vector<RegisteredType>& registered) {
  TypeTable table;
  for (const BuiltInType& entry : builtInTypes) table.add(entry.extension, entry.type);
  for (const RegisteredType& entry : registered) {
    if (entry.extension.size() < 2 || entry.extension.front() != '.') continue;
    if (!fitsExtension(entry.extension, entry.type)) continue;
    if (std::optional<std::string> type = acceptRegisteredType(entry.type))
      table.add(entry.extension, *type);
  }
  return table;
}

const TypeTable& typeTable() {
  // A function-local static: built by the first caller, the others wait.
  static const TypeTable table = buildTypeTable(registeredTypes());
  return table;
}

std::string_view extensionOf(std::string_view fileName) {
  for (std::size_t i = fileName.size(); i > 0; --i) {
    char c = fileName[i - 1];
    if (c == '/') break;
    if (c == '.') return fileName.substr(i - 1);
  }
  return {};
}

}  // namespace front
