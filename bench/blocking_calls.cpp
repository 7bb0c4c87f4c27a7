// What the calls that might block an event loop cost from the page cache,
// beside what a hand-off to a worker and back costs: the figures by which
// base/blocking_work.hpp decides which calls leave the loop.
//
//   build/release/bench/blocking_calls [FILE [DIRECTORY]]
//
// FILE (dist/app.js by default) is read as the file service reads one;
// DIRECTORY (dist) is listed, and so are two made for the run with 1,000 and
// 10,000 entries. Each figure is the median of many runs, in microseconds.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "base/blocking_work.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

template <typename Call>
double medianOf(int runs, Call call) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    call();
    times.push_back(micros(Clock::now() - start));
  }
  return median(times);
}

void list(const std::string& directory) {
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return;
  while (::readdir(listing) != nullptr) {
  }
  ::closedir(listing);
}

asio::awaitable<void> handOffs(base::Workers& workers, int runs, std::vector<double>& times) {
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    co_await base::blockingJob(workers, [] { return base::JobRun<int>::finished(1); });
    times.push_back(micros(Clock::now() - start));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string file = argc > 1 ? argv[1] : "dist/app.js";
  const std::string directory = argc > 2 ? argv[2] : "dist";

  std::printf("open, status, close of %s: %.2f\n", file.c_str(), medianOf(20000, [&] {
                int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                struct stat status;
                ::fstat(fd, &status);
                ::close(fd);
              }));
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  static char bytes[16384];
  for (std::size_t size : {std::size_t{512}, sizeof bytes})
    std::printf("read of %zu bytes at an offset: %.2f\n", size,
                medianOf(20000, [&] { (void)::pread(fd, bytes, size, 0); }));
  ::close(fd);

  const std::filesystem::path made = std::filesystem::temp_directory_path() / "w10-blocking-calls";
  std::vector<std::string> directories = {directory};
  for (int entries : {1000, 10000}) {
    const std::filesystem::path path = made / std::to_string(entries);
    std::filesystem::create_directories(path);
    for (int k = 0; k < entries; ++k) std::ofstream(path / std::to_string(k));
    directories.push_back(path.string());
  }
  for (const std::string& listed : directories)
    std::printf("listing of %s: %.2f\n", listed.c_str(), medianOf(200, [&] { list(listed); }));
  std::filesystem::remove_all(made);

  asio::io_context loop;
  base::Workers workers({4, 32, std::chrono::seconds(1), "blocking-calls"});
  std::vector<double> times;
  asio::co_spawn(loop, handOffs(workers, 20000, times), asio::detached);
  loop.run();
  std::printf("hand-off to a worker and back: %.2f\n", median(times));
}
