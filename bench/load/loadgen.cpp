// Closed-loop load generator: each connection sends one request, checks the
// whole reply, and only then sends the next. Each thread runs its share of the
// connections on an epoll of its own.
//
//   loadgen --mode http|load|save|idle [--host 127.0.0.1] [--port 80]
//           [--path /x] [--conns 64] [--threads 1] [--seconds 3] [--warmup 0.5]
//           [--expect FILE] [--pids 12,13] [--plan-dir DIR] [--name bench]
//           [--steps 1000,10000]
//
// Prints one line of key=value figures. CPU is the user+system time of the
// processes in --pids over the measured window, per answer. Idle mode runs on
// one thread.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <latch>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/load/save_round.hpp"
#include "bench/load/wire.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string mode = "http";
  std::string host = "127.0.0.1";
  int port = 80;
  std::string path = "/";
  int conns = 64;
  int threads = 1;
  double seconds = 3;
  double warmup = 0.5;
  std::string expectFile;
  std::vector<int> pids;
  std::string planDir;
  std::string name = "bench";
  std::vector<int> steps;
};

[[noreturn]] void die(const std::string& text) {
  std::cerr << "loadgen: " << text << "\n";
  std::exit(2);
}

std::vector<int> numberList(const std::string& text) {
  std::vector<int> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(std::stoi(item));
  return out;
}

Options parseOptions(int argc, char** argv) {
  Options o;
  std::map<std::string, std::string> given;
  for (int i = 1; i + 1 < argc; i += 2) given[argv[i]] = argv[i + 1];
  if (argc % 2 == 0) die("options come in pairs");
  for (auto& [key, value] : given) {
    if (key == "--mode") o.mode = value;
    else if (key == "--host") o.host = value;
    else if (key == "--port") o.port = std::stoi(value);
    else if (key == "--path") o.path = value;
    else if (key == "--conns") o.conns = std::stoi(value);
    else if (key == "--threads") o.threads = std::stoi(value);
    else if (key == "--seconds") o.seconds = std::stod(value);
    else if (key == "--warmup") o.warmup = std::stod(value);
    else if (key == "--expect") o.expectFile = value;
    else if (key == "--pids") o.pids = numberList(value);
    else if (key == "--plan-dir") o.planDir = value;
    else if (key == "--name") o.name = value;
    else if (key == "--steps") o.steps = numberList(value);
    else die("unknown option " + key);
  }
  if (o.threads < 1 || o.conns < o.threads) die("--threads must be 1 to --conns");
  return o;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// User+system clock ticks of the processes, all their threads included.
long long cpuTicks(const std::vector<int>& pids) {
  long long total = 0;
  for (int pid : pids) {
    std::string stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3..13
    long long user = 0, system = 0;
    fields >> user >> system;
    total += user + system;
  }
  return total;
}

enum class Phase { connecting, upgrading, idle, waiting, done };

struct Conn {
  int fd = -1;
  int index = 0;
  Phase phase = Phase::connecting;
  std::string out;
  std::size_t outSent = 0;
  Clock::time_point sentAt;
  std::uint64_t round = 0;
  std::uint64_t lastSavedRound = 0;
  bool saved = false;
  loadgen::UpgradeReader upgrade;
  std::optional<loadgen::HttpReplyReader> http;
  loadgen::WsMessageReader ws;
};

Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// The measured window, the same for every thread.
struct Window {
  Clock::time_point from;
  Clock::time_point to;
};

// What one thread saw; the report adds them up.
struct Tally {
  std::uint64_t answers = 0;
  std::vector<float> latencies;
  int faults = 0;
  int plansChecked = 0;
  int plansBad = 0;
};

// One thread's connections, numbered from `first` (a save connection's
// number names its plan).
class Generator {
 public:
  Generator(const Options& options, const std::string& expected, const Window& window, int first, int count)
      : o_(options), expected_(expected), window_(window), first_(first), count_(count) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    std::memset(&address_, 0, sizeof address_);
    address_.sin_family = AF_INET;
    address_.sin_port = htons(static_cast<std::uint16_t>(o_.port));
    if (inet_pton(AF_INET, o_.host.c_str(), &address_.sin_addr) != 1) die("bad host " + o_.host);
    websocket_ = o_.mode != "http";
  }

  // Opens the connections, says so, and runs them from `go` to the window's
  // end; then lets them finish and checks the plans.
  void run(std::latch& opened, std::latch& go) {
    open(count_);
    opened.count_down();
    go.wait();
    while (Clock::now() < window_.to) poll(10);
    stopping_ = true;
    drain();
    if (o_.mode == "save" && !o_.planDir.empty()) checkPlans();
  }

  const Tally& tally() const { return tally_; }

  // Opens connections step by step, says when each step stands, and waits
  // for a line on standard input before the next; then closes them all.
  int runIdle() {
    for (int target : o_.steps) {
      open(target - static_cast<int>(conns_.size()));
      while (upgraded_ + tally_.faults < static_cast<int>(conns_.size())) poll(10);
      std::printf("open=%d faults=%d\n", upgraded_, tally_.faults);
      std::fflush(stdout);
      std::string line;
      if (!std::getline(std::cin, line)) break;
    }
    for (auto& c : conns_)
      if (c->fd >= 0) ::close(c->fd);
    std::printf("closed\n");
    std::fflush(stdout);
    return tally_.faults == 0 ? 0 : 1;
  }

 private:
  void open(int count) {
    for (int i = 0; i < count; ++i) {
      auto conn = std::make_unique<Conn>();
      conn->index = first_ + static_cast<int>(conns_.size());
      if (o_.mode == "http") conn->http.emplace(expected_);
      conns_.push_back(std::move(conn));
      connect(*conns_.back());
      // Keep the listener's queue short: a few hundred connects in flight.
      while (pending_ >= 256) poll(10);
    }
    while (pending_ > 0) poll(10);
  }

  void connect(Conn& c) {
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) die(std::string("socket: ") + std::strerror(errno));
    int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int r = ::connect(c.fd, reinterpret_cast<sockaddr*>(&address_), sizeof address_);
    if (r < 0 && errno != EINPROGRESS) die(std::string("connect: ") + std::strerror(errno));
    c.phase = Phase::connecting;
    ++pending_;
    epoll_event event{};
    event.events = EPOLLOUT | EPOLLIN;
    event.data.ptr = &c;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &event);
  }

  void watch(Conn& c, bool writable) {
    epoll_event event{};
    event.events = writable ? EPOLLIN | EPOLLOUT : EPOLLIN;
    event.data.ptr = &c;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &event);
  }

  void poll(int timeoutMs) {
    epoll_event events[256];
    int n = epoll_wait(epoll_, events, 256, timeoutMs);
    for (int i = 0; i < n; ++i) {
      Conn& c = *static_cast<Conn*>(events[i].data.ptr);
      if (c.phase == Phase::connecting) {
        connected(c);
        continue;
      }
      if (events[i].events & EPOLLOUT) flush(c);
      if (c.fd >= 0 && (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP))) readable(c);
    }
  }

  void connected(Conn& c) {
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &size);
    --pending_;
    if (error) die(std::string("connect: ") + std::strerror(error));
    if (websocket_) {
      c.phase = Phase::upgrading;
      send(c, loadgen::wsHandshake(o_.path, o_.host));
    } else {
      c.phase = Phase::idle;
      if (!stopping_ && o_.mode != "idle") next(c);
      else watch(c, false);
    }
  }

  void send(Conn& c, std::string bytes) {
    c.out = std::move(bytes);
    c.outSent = 0;
    flush(c);
  }

  void flush(Conn& c) {
    while (c.outSent < c.out.size()) {
      ssize_t n = ::send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent, MSG_NOSIGNAL);
      if (n > 0) {
        c.outSent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EAGAIN) {
        watch(c, true);
        return;
      }
      fault(c, "send failed");
      return;
    }
    watch(c, false);
  }

  // The next request of a ready connection.
  void next(Conn& c) {
    c.phase = Phase::waiting;
    c.sentAt = Clock::now();
    if (o_.mode == "http") {
      if (request_.empty()) request_ = loadgen::httpGet(o_.path, o_.host);
      send(c, request_);
    } else if (o_.mode == "load") {
      if (request_.empty()) loadgen::appendClientFrame(request_, loadgen::opText, R"({"Greeting":")" + o_.name + R"("})");
      send(c, request_);
    } else {
      ++c.round;
      send(c, loadgen::saveRoundFrames(planName(c), c.round));
    }
  }

  std::string planName(const Conn& c) const { return o_.name + std::to_string(c.index); }

  void readable(Conn& c) {
    char buffer[65536];
    ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      if (n < 0 && errno == EAGAIN) return;
      fault(c, "connection closed");
      return;
    }
    std::size_t offset = 0;
    while (offset < static_cast<std::size_t>(n)) {
      std::size_t used = 0;
      loadgen::Step step = take(c, buffer + offset, static_cast<std::size_t>(n) - offset, used);
      offset += used;
      if (step == loadgen::Step::fault) {
        fault(c, "reply does not match");
        return;
      }
      if (step == loadgen::Step::done) answered(c);
      if (c.fd < 0) return;
    }
  }

  loadgen::Step take(Conn& c, const char* data, std::size_t size, std::size_t& used) {
    if (c.phase == Phase::upgrading) return c.upgrade.feed(data, size, used);
    if (c.phase != Phase::waiting) return loadgen::Step::fault;  // nothing was asked
    if (o_.mode == "http") return c.http->feed(data, size, used);
    loadgen::Step step = c.ws.feed(data, size, used);
    if (step != loadgen::Step::done) return step;
    if (o_.mode == "load")
      return c.ws.opcode() == loadgen::opText && c.ws.payload() == expected_ ? step : loadgen::Step::fault;
    // A save round is answered by nothing but the pong of its ping.
    return c.ws.opcode() == loadgen::opPong && c.ws.payload() == loadgen::pingPayload(c.round)
               ? step
               : loadgen::Step::fault;
  }

  void answered(Conn& c) {
    if (c.phase == Phase::upgrading) {
      c.phase = Phase::idle;
      ++upgraded_;
      if (!stopping_ && o_.mode != "idle") next(c);
      return;
    }
    Clock::time_point now = Clock::now();
    if (now >= window_.from && now < window_.to) {
      ++tally_.answers;
      tally_.latencies.push_back(
          static_cast<float>(std::chrono::duration<double, std::micro>(now - c.sentAt).count()));
    }
    if (o_.mode == "save") {
      c.lastSavedRound = c.round;
      c.saved = true;
    }
    c.phase = Phase::idle;
    if (!stopping_) next(c);
  }

  void fault(Conn& c, const char* what) {
    if (tally_.faults < 5) std::cerr << "loadgen: connection " << c.index << ": " << what << "\n";
    ++tally_.faults;
    if (c.phase == Phase::connecting) --pending_;
    ::close(c.fd);
    c.fd = -1;
    c.phase = Phase::done;
  }

  // Lets every request under way finish, so that what is checked afterwards
  // is what the server said it did.
  void drain() {
    Clock::time_point until = Clock::now() + std::chrono::seconds(10);
    auto busy = [this] {
      return std::any_of(conns_.begin(), conns_.end(), [](const auto& c) {
        return c->phase == Phase::waiting || c->phase == Phase::upgrading || c->phase == Phase::connecting;
      });
    };
    while (busy() && Clock::now() < until) poll(10);
    for (auto& c : conns_)
      if (c->fd >= 0) {
        ::close(c->fd);
        c->fd = -1;
      }
  }

  // Every plan holds exactly the text of the last round its pong confirmed.
  void checkPlans() {
    for (auto& c : conns_) {
      if (!c->saved) continue;
      ++tally_.plansChecked;
      std::ifstream in(o_.planDir + "/" + planName(*c) + ".txt", std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      if (!in || text.str() != loadgen::savedPlanText(c->lastSavedRound)) ++tally_.plansBad;
    }
  }

  const Options& o_;
  const std::string& expected_;
  const Window& window_;
  int first_;
  int count_;
  std::string request_;
  int epoll_ = -1;
  sockaddr_in address_{};
  bool websocket_ = false;
  std::vector<std::unique_ptr<Conn>> conns_;
  int pending_ = 0;
  int upgraded_ = 0;
  bool stopping_ = false;
  Tally tally_;
};

double percentile(std::vector<float>& values, double share) {
  if (values.empty()) return 0;
  std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
  return values[at];
}

void report(const Options& o, std::vector<std::unique_ptr<Generator>>& generators, long long ticks) {
  Tally all;
  for (auto& g : generators) {
    const Tally& t = g->tally();
    all.answers += t.answers;
    all.latencies.insert(all.latencies.end(), t.latencies.begin(), t.latencies.end());
    all.faults += t.faults;
    all.plansChecked += t.plansChecked;
    all.plansBad += t.plansBad;
  }
  double tickUs = 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf("answers=%llu rps=%.1f p50_us=%.1f p99_us=%.1f cpu_us=%.2f faults=%d",
              static_cast<unsigned long long>(all.answers), static_cast<double>(all.answers) / o.seconds,
              percentile(all.latencies, 0.50), percentile(all.latencies, 0.99),
              all.answers ? static_cast<double>(ticks) * tickUs / static_cast<double>(all.answers) : 0.0,
              all.faults);
  if (o.mode == "save" && !o.planDir.empty())
    std::printf(" plans_checked=%d plans_bad=%d", all.plansChecked, all.plansBad);
  std::printf("\n");
  std::fflush(stdout);
}

// The threads open their connections; then the window starts for all of them,
// and the server's CPU is read at its two ends.
int runLoad(const Options& o) {
  std::string expected = o.expectFile.empty() ? "" : readWhole(o.expectFile);
  Window window;
  std::vector<std::unique_ptr<Generator>> generators;
  for (int t = 0; t < o.threads; ++t) {
    int first = o.conns * t / o.threads;
    int last = o.conns * (t + 1) / o.threads;
    generators.push_back(std::make_unique<Generator>(o, expected, window, first, last - first));
  }
  std::latch opened(o.threads);
  std::latch go(1);
  std::vector<std::thread> threads;
  for (auto& g : generators) threads.emplace_back(&Generator::run, g.get(), std::ref(opened), std::ref(go));
  opened.wait();
  window.from = Clock::now() + seconds(o.warmup);
  window.to = window.from + seconds(o.seconds);
  go.count_down();
  std::this_thread::sleep_until(window.from);
  long long ticksFrom = cpuTicks(o.pids);
  std::this_thread::sleep_until(window.to);
  long long ticks = cpuTicks(o.pids) - ticksFrom;
  for (std::thread& thread : threads) thread.join();
  report(o, generators, ticks);
  for (auto& g : generators)
    if (g->tally().faults || g->tally().plansBad) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parseOptions(argc, argv);
  if (options.mode != "idle") return runLoad(options);
  std::string none;
  Window window;
  return Generator(options, none, window, 0, 0).runIdle();
}
