// Disk jobs of plans that another program holds: the waiting passes on the
// caller's loop, so that with one worker a load of another plan runs while
// they wait, and each goes on once the handle goes.

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// Asio's before <windows.h>, which must not come ahead of Winsock's.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "plans/plan_jobs.hpp"
#include "tests/plans/plan_file_checks.hpp"

#include <windows.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace plan_file_checks;
using base::Workers;

constexpr std::size_t room = 1 << 20;

struct HeldJob {
  HeldJob(bool save, std::string planPath, std::vector<std::string>& jobLog)
      : isSave(save), path(std::move(planPath)), log(jobLog) {}
  bool isSave;
  std::string path;
  std::vector<std::string>& log;
  int runs = 0;
  bool saved = false;
  std::string lines;
};

asio::awaitable<void> runHeldJob(base::Workers& workers, HeldJob& job) {
  const base::Workers::Key key{job.path, job.isSave ? base::Workers::Access::exclusive : base::Workers::Access::shared};
  if (job.isSave) {
    plans::PlanSave save(job.path, fiveHeaders);
    job.saved = co_await base::blockingJob(workers, key, [&] {
      ++job.runs;
      return plans::saveRun(save);
    });
  } else {
    plans::Backoff pauses = plans::shortBackoff();
    plans::PlanRead read = co_await base::blockingJob(workers, key, [&] {
      ++job.runs;
      return plans::readRun(job.path, room, pauses);
    });
    job.lines = read.lines;
  }
  job.log.push_back("held job over");
}

// Lets go of the foreign handle in its own run: the held job cannot run again
// before that, whatever the timing.
asio::awaitable<void> loadOtherThenLetGo(base::Workers& workers, std::string path, HANDLE& foreign,
                                         std::vector<std::string>& log) {
  const base::Workers::Key key{path, base::Workers::Access::shared};
  plans::Backoff pauses = plans::shortBackoff();
  plans::PlanRead read = co_await base::blockingJob(workers, key, [&] {
    base::JobRun<plans::PlanRead> run = plans::readRun(path, room, pauses);
    ::CloseHandle(foreign);
    foreign = INVALID_HANDLE_VALUE;
    return run;
  });
  log.push_back(read.lines.empty() ? "other plan missing" : "other plan loaded");
}

class HeldPlanJobs : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("plan-jobs-test-" + std::to_string(std::random_device()()));
    ASSERT_TRUE(fs::create_directory(dir_));
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_.generic_string() + "/" + name; }

  fs::path dir_;
};

TEST_F(HeldPlanJobs, WaitOnTheLoopNotOnTheWorkerAndGoOnOnceTheHandleGoes) {
  constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  struct Case {
    const char* name;
    bool isSave;
    const char* heldFile;  // what the other program holds open
    DWORD access;
    DWORD share;
  } cases[] = {
      // The replace is refused: some six seconds of waiting, then in place.
      {"save, plan shared for everything", true, "held.txt", GENERIC_READ, shareAll},
      // Not even writing: about 0.65 s, then the older plan stays.
      {"save, plan shared for reading", true, "held.txt", GENERIC_READ, FILE_SHARE_READ},
      // Another process's save of the plan: about ten seconds.
      {"save, new file held", true, "held.new", GENERIC_READ | GENERIC_WRITE, 0},
      {"load, plan shared for nothing", false, "held.txt", GENERIC_READ, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(savePlan(path("held.txt"), longerPlan));
    ASSERT_TRUE(savePlan(path("other.txt"), longerPlan));
    const std::string before = readFile(dir_ / "held.txt");
    HANDLE foreign = ::CreateFileW((dir_ / c.heldFile).c_str(), c.access, c.share, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(foreign, INVALID_HANDLE_VALUE);

    base::Workers workers({1, 1, 0ms, "test-work"});
    asio::io_context loop(1);
    std::vector<std::string> log;
    HeldJob held(c.isSave, path("held.txt"), log);
    asio::co_spawn(loop, runHeldJob(workers, held), asio::detached);
    asio::co_spawn(loop, loadOtherThenLetGo(workers, path("other.txt"), foreign, log), asio::detached);
    loop.run();
    if (foreign != INVALID_HANDLE_VALUE) ::CloseHandle(foreign);

    EXPECT_EQ(log, (std::vector<std::string>{"other plan loaded", "held job over"}));
    EXPECT_GE(held.runs, 2);
    if (c.isSave) {
      EXPECT_TRUE(held.saved);
      EXPECT_EQ(readFile(dir_ / "held.txt"), fiveHeadersText);
    } else {
      EXPECT_EQ(held.lines, before);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"held.txt", "other.txt"}));
    fs::remove(dir_ / "held.new");
  }
}

}  // namespace
