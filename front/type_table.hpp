#pragma once
// File-name extension to media type: built-in entries, then the types the
// system registers, which win over the built-in ones (for ".js" and ".mjs",
// only a JavaScript type does).

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace front {

struct RegisteredType {
  std::string extension;  // with its leading "."
  std::string type;
};

class TypeTable {
 public:
  // Stores the entry under the extension as written and under its lower-case form.
  void add(std::string_view extension, std::string_view type);

  // The extension as written, else its lower-case form; "" when unknown.
  std::string_view lookup(std::string_view extension) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Map = std::unordered_map<std::string, std::string, Hash, std::equal_to<>>;
  Map exact_;
  Map lower_;
};

// What a registered type becomes in the table, or nothing when it is refused:
// it must parse as a media type; a "text/..." type without charset gets
// "charset=utf-8" and is written in its normalised form.
std::optional<std::string> acceptRegisteredType(std::string_view type);

TypeTable buildTypeTable(const std::vector<RegisteredType>& registered);

// The system's registered types, in the order they are to be stored; empty
// when there are none or they cannot be read.
std::vector<RegisteredType> registeredTypes();

// The process-wide table, built once on first use.
const TypeTable& typeTable();

// The extension of a file name: from its final "." on; "" when it has none.
std::string_view extensionOf(std::string_view fileName);

}  // namespace front
