/*
 * Gives the log writer its local time and an unbuffered write to standard error that carries on
 * after partial writes.
 */
#include "http/log_output.hpp"

#include <cerrno>

#include <unistd.h>

namespace http {

std::tm localTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

void writeStandardError(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
    // Interrupted before any byte went out, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace http
