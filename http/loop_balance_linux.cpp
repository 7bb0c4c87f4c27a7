#include <cstdlib>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "http/loop_balance.hpp"

namespace http {

// Running and waiting to run, from the scheduler's figures for the thread: a
// loop that waits for a CPU has no room either. CPU time alone where they
// cannot be read.
std::int64_t threadAwakeNs() {
  thread_local int schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  char text[96];
  ssize_t got = schedstat < 0 ? -1 : ::pread(schedstat, text, sizeof text - 1, 0);
  if (got > 0) {
    text[got] = 0;
    char* end = nullptr;
    const long long running = std::strtoll(text, &end, 10);
    const long long waiting = std::strtoll(end, nullptr, 10);
    return running + waiting;
  }
  timespec cpu{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  return static_cast<std::int64_t>(cpu.tv_sec) * 1'000'000'000 + cpu.tv_nsec;
}

bool moveToBalancedLoop(Socket& socket, LoopTenant& tenant) {
  LoopBalance* balance = LoopBalance::current();
  if (!balance) return false;
  std::optional<LoopBalance::Executor> target = balance->answered(tenant);
  if (!target) return false;
  std::error_code error;
  const auto protocol = socket.local_endpoint(error).protocol();
  if (error) return false;  // the connection finds its failure where it is
  const int fd = socket.release(error);
  if (error) return false;
  Socket moved(*target);
  moved.assign(protocol, fd, error);
  if (error) {
    ::close(fd);
  } else {
    socket = std::move(moved);
  }
  return true;
}

}  // namespace http
