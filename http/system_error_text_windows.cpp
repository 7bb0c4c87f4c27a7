#include "http/system_error_text.hpp"

#include <asio/error.hpp>

#include "http/wide_text_windows.hpp"

namespace http {
namespace {

// The system's text in UTF-8, without the line break it ends with; empty
// where the system has none.
std::string formatMessage(DWORD code) {
  wchar_t* wide = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
  std::string text = utf8Of(std::wstring_view(wide, length));
  if (wide) ::LocalFree(wide);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

// Asio's and the runtime's categories carry Win32 and Winsock codes; some
// systems (Wine among them) have no text for a few Winsock codes, so the
// number stands in for it.
std::string systemErrorText(const std::error_code& error) {
  if (error.category() != asio::error::get_system_category() && error.category() != std::system_category())
    return error.message();
  std::string text = formatMessage(static_cast<DWORD>(error.value()));
  if (text.empty()) text = "Windows error " + std::to_string(error.value());
  return text;
}

}  // namespace http
