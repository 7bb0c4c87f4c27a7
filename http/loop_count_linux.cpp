#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "http/loop_count.hpp"

namespace http {

namespace {

// The set grows until it holds every CPU the kernel knows of.
unsigned affinityCpus() {
  for (int size = 1024; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) break;
    std::size_t bytes = CPU_ALLOC_SIZE(size);
    int result = ::sched_getaffinity(0, bytes, set);
    int error = errno;
    int count = result == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (result == 0) return static_cast<unsigned>(std::max(1, count));
    if (error != EINVAL) break;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string textOf(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Cgroup2Mount {
  std::string root;        // the part of the hierarchy mounted there
  std::string mountPoint;
};

// The line of /proc/self/mountinfo whose file system type is cgroup2:
// "ID PARENT DEVICE ROOT MOUNT-POINT OPTIONS ... - cgroup2 SOURCE OPTIONS".
std::optional<Cgroup2Mount> cgroup2Mount() {
  std::ifstream in("/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    std::size_t dash = line.find(" - ");
    if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0) continue;
    std::istringstream fields(line.substr(0, dash));
    std::string id, parent, device;
    Cgroup2Mount mount;
    if (fields >> id >> parent >> device >> mount.root >> mount.mountPoint) return mount;
  }
  return std::nullopt;
}

// The path of the process's cgroup in the v2 hierarchy: the "0::" line.
std::optional<std::string> cgroupPath() {
  std::ifstream in("/proc/self/cgroup");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("0::")) return line.substr(3);
  return std::nullopt;
}

// A quota set on any cgroup above the process's holds for it too: the
// tightest one counts.
std::optional<unsigned> quotaCpus() {
  std::optional<Cgroup2Mount> mount = cgroup2Mount();
  std::optional<std::string> path = cgroupPath();
  if (!mount || !path) return std::nullopt;
  std::string group = *path;
  if (mount->root != "/" && group.starts_with(mount->root)) group.erase(0, mount->root.size());
  std::optional<unsigned> tightest;
  for (;;) {
    std::optional<unsigned> cpus = cpusOfQuota(textOf(mount->mountPoint + group + "/cpu.max"));
    if (cpus && (!tightest || *cpus < *tightest)) tightest = cpus;
    std::size_t slash = group.rfind('/');
    if (slash == std::string::npos || group == "/") return tightest;
    group.erase(slash);
  }
}

}  // namespace

unsigned usableCpus() {
  unsigned cpus = affinityCpus();
  if (std::optional<unsigned> quota = quotaCpus()) cpus = std::min(cpus, *quota);
  return cpus;
}

std::optional<std::uint64_t> descriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace http
