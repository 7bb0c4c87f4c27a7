/*
 * Runs queued jobs on threads started on demand, with one mutex over the queues, counters and
 * thread list. A submitted job goes to the ready queue, or waits in its path's queue until the
 * path admits it. A worker takes it, runs it with the mutex released, then frees its path, which
 * may make later jobs ready. The queues hold raw pointers, and the worker that ran a job deletes
 * it.
 */
#include "base/blocking_work.hpp"

#include <algorithm>

#include "base/thread_name.hpp"

namespace base {

using Clock = std::chrono::steady_clock;

Workers::Workers(Limits limits) : limits_(limits) {}

Workers::~Workers() {
  {
    std::lock_guard hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The list is walked without the lock: once stopping_ is set, startThreadIfNoneIdle adds no
  // thread to it.
  for (std::thread& thread : threads_) thread.join();
}

unsigned Workers::threads() const {
  std::lock_guard hold(lock_);
  return static_cast<unsigned>(threads_.size());
}

void Workers::submit(Key key, std::unique_ptr<Task> task, bool keepsPath) {
  auto* job = new Job{std::move(key), std::move(task), {}, false};
  std::lock_guard hold(lock_);
  // A job that runs again is still counted on its path; queued there like a new one, a save would
  // wait for itself for ever.
  if (job->key.access == Access::none || keepsPath) {
    admit(job);
  } else {
    PathQueue& path = paths_[job->key.path];
    // The empty check keeps the order: with a load running and a save waiting, a second load
    // queues behind the save, though admits alone would let it in.
    if (path.waiting.empty() && admits(path, job->key.access)) {
      occupy(path, job->key.access);
      admit(job);
    } else {
      path.waiting.push_back(job);
    }
  }
  startThreadIfNoneIdle();
}

bool Workers::admits(const PathQueue& path, Access access) const {
  if (access == Access::exclusive) return !path.saving && path.loads == 0;
  return !path.saving;
}

void Workers::occupy(PathQueue& path, Access access) {
  if (access == Access::exclusive) {
    path.saving = true;
  } else {
    ++path.loads;
  }
}

void Workers::admit(Job* job) {
  ready_.push_back(job);
  wake_.notify_one();
}

std::optional<Workers::PathHold> Workers::holdPathNow(const Key& key) {
  if (key.access == Access::none) return PathHold(nullptr, &key);
  std::lock_guard hold(lock_);
  auto [found, made] = paths_.try_emplace(key.path);
  PathQueue& path = found->second;
  if (path.waiting.empty() && admits(path, key.access)) {
    occupy(path, key.access);
    return PathHold(this, &key);
  }
  if (made) paths_.erase(found);
  return std::nullopt;
}

void Workers::leavePath(const Key& key) {
  std::lock_guard hold(lock_);
  release(key);
  startThreadIfNoneIdle();
}

// The path's next jobs, in their order, as far as the path lets them run.
void Workers::release(const Key& key) {
  if (key.access == Access::none) return;
  auto found = paths_.find(key.path);
  PathQueue& path = found->second;
  if (key.access == Access::exclusive) {
    path.saving = false;
  } else {
    --path.loads;
  }
  // With load, load, save waiting after a save has ended, both loads become ready and the loop
  // stops at the save, as loads is 2.
  while (!path.waiting.empty() && admits(path, path.waiting.front()->key.access)) {
    Job* next = path.waiting.front();
    path.waiting.pop_front();
    occupy(path, next->key.access);
    admit(next);
  }
  if (path.waiting.empty() && !path.saving && path.loads == 0) paths_.erase(found);
}

// Whoever takes a job leaves another thread idle, if the limit allows, to
// watch for stalls and take the next job.
void Workers::startThreadIfNoneIdle() {
  if (idle_ > 0 || threads_.size() >= limits_.maxThreads || stopping_) return;
  // Counted here for the new thread, before it first gets the lock, so that a submit in between
  // does not start another; work() therefore begins as idle.
  ++idle_;
  threads_.emplace_back([this] { work(); });
}

bool Workers::markStalled(Clock::time_point now) {
  if (limits_.stallAfter.count() == 0) return false;
  bool marked = false;
  for (Job* job : running_) {
    if (!job->stalled && now - job->started >= limits_.stallAfter) {
      job->stalled = true;
      --counted_;
      marked = true;
    }
  }
  return marked;
}

std::optional<Clock::time_point> Workers::nextStall() const {
  std::optional<Clock::time_point> next;
  if (limits_.stallAfter.count() == 0) return next;
  for (const Job* job : running_) {
    if (job->stalled) continue;
    Clock::time_point at = job->started + limits_.stallAfter;
    if (!next || at < *next) next = at;
  }
  return next;
}

void Workers::work() {
  nameThisThread(limits_.threadName);
  std::unique_lock hold(lock_);
  for (;;) {
    markStalled(Clock::now());
    if (!ready_.empty() && counted_ < limits_.slots) {
      Job* job = ready_.front();
      ready_.pop_front();
      job->started = Clock::now();
      running_.push_back(job);
      ++counted_;
      --idle_;
      startThreadIfNoneIdle();
      hold.unlock();
      const bool again = job->task->run();
      hold.lock();
      ++idle_;
      running_.erase(std::find(running_.begin(), running_.end(), job));
      // A stalled job gave up its slot in markStalled; taking it off twice would wrap the unsigned
      // count.
      if (!job->stalled) --counted_;
      // A job that is to run again keeps its path occupied until it is submitted with keepsPath.
      if (!again) release(job->key);
      delete job;
      continue;
    }
    // An empty ready queue is not enough to stop: a job still running may release others that wait
    // on its path.
    if (stopping_ && ready_.empty() && running_.empty()) break;
    // Jobs are ready but the slots are full, so this thread sleeps only until the earliest running
    // job counts as stalled and frees one.
    if (std::optional<Clock::time_point> stall = nextStall(); stall && !ready_.empty()) {
      wake_.wait_until(hold, *stall);
    } else {
      wake_.wait(hold);
    }
  }
  --idle_;
  // The other threads may be in a wait without a time limit; they must wake to see that they can
  // stop too.
  wake_.notify_all();
}

// Four slots: enough that a save in fsync holds up no other connection's
// load; few enough that a burst of saves does not crowd the disk. Named for
// what they mostly do, in a thread list.
Workers& diskWork() {
  static Workers& workers = *new Workers({4, 32, std::chrono::seconds(1), "plan-disk"});
  return workers;
}

}  // namespace base
