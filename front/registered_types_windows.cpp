// The system's registered types on Windows: each subkey of HKEY_CLASSES_ROOT
// named ".ext" with a string value "Content Type". Names and values are UTF-16
// in the registry and UTF-8 here.

#include <string>

#include "front/type_table.hpp"
#include "http/wide_text_windows.hpp"

#include <windows.h>

namespace front {
namespace {

// The "Content Type" string of the subkey, or nothing when it has none or
// cannot be read.
std::optional<std::string> contentTypeOf(const wchar_t* subkey) {
  DWORD bytes = 0;
  constexpr DWORD flags = RRF_RT_REG_SZ;
  if (::RegGetValueW(HKEY_CLASSES_ROOT, subkey, L"Content Type", flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_CLASSES_ROOT, subkey, L"Content Type", flags, nullptr, value.data(), &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::size_t length = bytes / sizeof(wchar_t);
  while (length > 0 && value[length - 1] == L'\0') --length;  // the stored terminator
  return http::utf8Of({value.data(), length});
}

}  // namespace

std::vector<RegisteredType> registeredTypes() {
  std::vector<RegisteredType> out;
  // Key names are at most 255 characters.
  wchar_t name[256];
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(std::size(name));
    LONG result = ::RegEnumKeyExW(HKEY_CLASSES_ROOT, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_MORE_DATA) continue;  // longer than a key name can be: skip it
    if (result != ERROR_SUCCESS) break;       // the end, or the list cannot be read further
    if (length < 2 || name[0] != L'.') continue;
    if (std::optional<std::string> type = contentTypeOf(name))
      out.push_back({http::utf8Of({name, length}), std::move(*type)});
  }
  return out;
}

}  // namespace front
