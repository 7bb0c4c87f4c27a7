#pragma once
// Blocking work: what the layers above hand off their event loops, and the
// threads that run it.
//
// Which calls come here, decided call by call. A hand-off from a loop to a
// worker and back costs some 60 us (median, 15 cores, idle pool); so a call
// that takes a few microseconds from the page cache stays on its loop, and
// one that may grow with what it reads, or wait on a disk, comes here:
// - the file service's open and status (2.4 us), the sniff's and a small
//   body's read (0.5 to 0.7 us for 512 B to 16 KiB): on the loop; the front
//   end's files are read at every page load and stay in the page cache;
// - the file service's directory listing (9 us for 24 entries, 220 us for
//   1,000, 2.4 ms for 10,000, and a status call per entry where the file
//   system gives no type): on the disk workers;
// - a plan save (create, write, fsync, link): on the disk workers, since a
//   plan may be written anywhere; a plan load (open, read) too, but for a
//   small plan whose name and bytes are all in the system's caches, which
//   the loop reads with calls that fail rather than wait (on Linux);
// - the decode of a message over 64 KiB: on two threads of its own, since it
//   takes only CPU and must never wait behind a disk.
// (bench/blocking_calls.cpp measures them on any machine.)
//
// A connection awaits its job before it reads on, so it has at most one job
// in flight; jobs start in the order they were queued, so each connection
// waits its turn behind the others' one job each.
//
// Jobs may be keyed by path: loads of one path run together, a save of it
// runs alone, in queue order. So saves of one plan never overlap, and a load
// never meets one half written; a job waits in its path's queue, not on a
// worker holding a lock.
//
// A disk job still running after a second (a hung mount, an fsync that does
// not return) stops counting against the four slots, and another thread
// takes its place, up to 32 threads in all: a job that blocks for good costs
// one thread, not the pool.
//
// A plan load checks at its start whether its peer is gone and is dropped if
// so; a save never is, since a browser sends its round and closes at once. A
// job may ask to run again after a delay (a save of a plan that another
// program holds open, on Windows), which then passes as a timer on the
// caller's event loop, not on a worker. It keeps its place on its path
// meanwhile: the path's later jobs wait for it as they would for a job that
// runs, so saves of a plan keep their order and none meets another's file
// half done.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace base {

class Workers {
 public:
  struct Limits {
    unsigned slots = 1;       // jobs that run at once
    unsigned maxThreads = 1;  // with those that stand in for stalled jobs
    // A job running this long stops counting against the slots; zero: never.
    std::chrono::milliseconds stallAfter{0};
    const char* threadName = "work";
  };

  // What a job does to its path, if it has one.
  enum class Access { none, shared, exclusive };
  struct Key {
    std::string path;
    Access access = Access::none;
  };

  class Task {
   public:
    virtual ~Task() = default;
    // True when the job is to run again later, keeping its place on its path.
    virtual bool run() = 0;
  };

  explicit Workers(Limits limits);
  // Waits for the jobs queued and running; only for workers that a test made.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // `keepsPath`: the job ran before and asked to run again, so its path is
  // still its own.
  void submit(Key key, std::unique_ptr<Task> task, bool keepsPath = false);

  // Threads made so far; they stay for the process's life.
  unsigned threads() const;

  // The path of a job that its caller does itself, held as by a running job
  // until the hold goes: later jobs of the path wait for it.
  class PathHold {
   public:
    PathHold(PathHold&& other) noexcept
        : workers_(std::exchange(other.workers_, nullptr)), key_(other.key_) {}
    PathHold& operator=(PathHold&&) = delete;
    ~PathHold() {
      if (workers_) workers_->leavePath(*key_);
    }

   private:
    friend class Workers;
    PathHold(Workers* workers, const Key* key) : workers_(workers), key_(key) {}
    Workers* workers_;
    const Key* key_;
  };
  // A hold of `key`'s path when a job of `key` submitted now would start at
  // once as far as its path goes (no job of the path waiting, none running
  // that excludes it); none otherwise. `key` must outlive the hold.
  std::optional<PathHold> holdPathNow(const Key& key);

 private:
  struct Job {
    Key key;
    std::unique_ptr<Task> task;
    std::chrono::steady_clock::time_point started;
    bool stalled = false;
  };
  struct PathQueue {
    unsigned loads = 0;
    bool saving = false;
    std::deque<Job*> waiting;
  };

  void work();
  void startThreadIfNoneIdle();
  bool admits(const PathQueue& path, Access access) const;
  void occupy(PathQueue& path, Access access);
  void admit(Job* job);
  void release(const Key& key);
  void leavePath(const Key& key);
  bool markStalled(std::chrono::steady_clock::time_point now);
  std::optional<std::chrono::steady_clock::time_point> nextStall() const;

  const Limits limits_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Job*> ready_;
  std::unordered_map<std::string, PathQueue> paths_;
  std::vector<Job*> running_;
  unsigned counted_ = 0;  // running and not stalled
  unsigned idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The process's disk workers. Like every pool of the process it lives as
// long as the process and is never destroyed, so a job that hangs for good
// cannot hold up its exit.
Workers& diskWork();

// What one run of a job gives: its result, or a delay after which it is
// queued again.
template <typename Result>
struct JobRun {
  std::optional<Result> result;
  std::chrono::milliseconds retryAfter{0};

  static JobRun finished(Result value) { return {std::move(value), {}}; }
  static JobRun again(std::chrono::milliseconds delay) { return {std::nullopt, delay}; }
};

namespace detail {

template <typename Run>
struct ResultOf;
template <typename Result>
struct ResultOf<JobRun<Result>> {
  using type = Result;
};

// One run of `work` on a worker; the caller resumes on its own executor. The
// caller waits, so `work` may refer to its locals. Two posts and no coroutine
// of its own: a load request pays this once per message.
template <typename Work>
auto runOnce(Workers& workers, Workers::Key key, Work& work, bool keepsPath) {
  using Run = std::invoke_result_t<Work&>;
  auto start = [&workers, &work, keepsPath](auto handler, Workers::Key key) {
    using Handler = decltype(handler);
    class Resume final : public Workers::Task {
     public:
      Resume(Handler handler, Work& work)
          : handler_(std::move(handler)),
            work_(work),
            // Keeps the caller's loop running while its only task is away.
            callerLoop_(asio::make_work_guard(asio::get_associated_executor(handler_))) {}
      bool run() override {
        std::exception_ptr thrown;
        Run result{};
        try {
          result = work_();
        } catch (...) {
          thrown = std::current_exception();
        }
        const bool again = !thrown && !result.result;
        auto resume = callerLoop_.get_executor();
        asio::post(resume, [handler = std::move(handler_), thrown, result = std::move(result)]() mutable {
          std::move(handler)(thrown, std::move(result));
        });
        return again;
      }

     private:
      Handler handler_;
      Work& work_;
      asio::executor_work_guard<asio::associated_executor_t<Handler>> callerLoop_;
    };
    workers.submit(std::move(key), std::make_unique<Resume>(std::move(handler), work), keepsPath);
  };
  return asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, Run)>(
      std::move(start), asio::use_awaitable, std::move(key));
}

}  // namespace detail

// Runs `work` (which gives a JobRun) on `workers` until it gives its result,
// its path held from the first run to the last. The key by reference, named by the caller: g++ 12 destroys a braced
// temporary in a co_await expression twice.
template <typename Work>
asio::awaitable<typename detail::ResultOf<std::invoke_result_t<Work&>>::type> blockingJob(
    Workers& workers, const Workers::Key& key, Work work) {
  bool keepsPath = false;
  for (;;) {
    auto run = co_await detail::runOnce(workers, key, work, keepsPath);
    if (run.result) co_return std::move(*run.result);
    keepsPath = true;
    asio::steady_timer pause(co_await asio::this_coro::executor, run.retryAfter);
    co_await pause.async_wait(asio::use_awaitable);
  }
}

// The same for a job without a plan path.
template <typename Work>
asio::awaitable<typename detail::ResultOf<std::invoke_result_t<Work&>>::type> blockingJob(Workers& workers,
                                                                                      Work work) {
  const Workers::Key none;
  co_return co_await blockingJob(workers, none, std::move(work));
}

}  // namespace base
