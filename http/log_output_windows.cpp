#include "http/log_output.hpp"

#include <algorithm>

#include <windows.h>

namespace http {

std::tm localTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

// WriteFile on the handle itself: the C runtime's stderr is in text mode and
// would turn each "\n" into "\r\n".
void writeStandardError(std::string_view bytes) {
  HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (!::WriteFile(handle, bytes.data() + done, want, &wrote, nullptr) || wrote == 0) return;
    done += wrote;
  }
}

}  // namespace http
