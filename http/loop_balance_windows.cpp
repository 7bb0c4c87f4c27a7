#include "http/loop_balance.hpp"

#include <windows.h>

namespace http {

std::int64_t threadAwakeNs() {
  FILETIME created, exited, kernel, user;
  if (!::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  auto ticks = [](FILETIME t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  return (ticks(kernel) + ticks(user)) * 100;
}

bool moveToBalancedLoop(Socket&, LoopTenant&) { return false; }

}  // namespace http
