#include "http/log_output.hpp"

#include <algorithm>
#include <string>

#include <windows.h>

namespace http {

std::tm localTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

namespace {

// A console shows bytes in its output code page, not as UTF-8: it is given
// the text itself. Invalid UTF-8 shows as U+FFFD.
void writeConsole(HANDLE console, std::string_view bytes) {
  int size = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (size <= 0) return;
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD wrote = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
    if (want > 1 && IS_HIGH_SURROGATE(text[done + want - 1])) --want;  // a pair stays whole
    if (!::WriteConsoleW(console, text.data() + done, want, &wrote, nullptr) || wrote == 0) return;
    done += wrote;
  }
}

// WriteFile on the handle itself: the C runtime's stderr is in text mode and
// would turn each "\n" into "\r\n".
void writeBytes(HANDLE handle, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (!::WriteFile(handle, bytes.data() + done, want, &wrote, nullptr) || wrote == 0) return;
    done += wrote;
  }
}

}  // namespace

void writeStandardError(std::string_view bytes) {
  HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode))
    writeConsole(handle, bytes);
  else
    writeBytes(handle, bytes);
}

}  // namespace http
