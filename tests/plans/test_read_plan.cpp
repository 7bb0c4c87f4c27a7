// A load's read of its plan: within its room, and never past the bound of a
// plan's text, read as the end of the file. Then the read on an event loop,
// which reads only what needs no wait and leaves anything else to a worker.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "plans/plan_file.hpp"
#include "plans/plan_text.hpp"
#include "plans/read_plan.hpp"
#include "tests/plans/plan_file_checks.hpp"

namespace {

namespace fs = std::filesystem;
using plan_file_checks::writeFile;

class ReadPlan : public testing::Test {
 protected:
  void SetUp() override {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() / ("read-plan-" + std::to_string(stamp));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(ReadPlan, GivesTheLinesEachEndedByALineFeed) {
  writeFile(path("p.txt"), "breakfast\r\napple:1.00\n\nlast");
  EXPECT_EQ(plans::readPlan(path("p.txt"), 16384).lines, "breakfast\napple:1.00\n\nlast\n");
  EXPECT_EQ(plans::readPlan(path("missing.txt"), 16384).lines, "");
  EXPECT_EQ(plans::readPlan(path("missing.txt"), 16384).wantsRoom, 0u);
}

// A plan longer than the room is not read; with room for it, it is read whole.
TEST_F(ReadPlan, APlanLongerThanItsRoomAsksForRoomFirst) {
  const std::string text(19999, 'a');
  writeFile(path("p.txt"), text + "\n");
  plans::PlanRead tooLong = plans::readPlan(path("p.txt"), 16384);
  EXPECT_EQ(tooLong.wantsRoom, 20000u);
  EXPECT_EQ(tooLong.lines, "");
  plans::PlanRead read = plans::readPlan(path("p.txt"), tooLong.wantsRoom);
  EXPECT_EQ(read.wantsRoom, 0u);
  EXPECT_EQ(read.lines, text + "\n");
}

// A file past 64 MiB asks for 64 MiB and ends there, the cut line included.
TEST_F(ReadPlan, AFileEndsAtTheBoundOfAPlan) {
  constexpr std::size_t lineBytes = 1000;
  const std::string line(lineBytes - 1, 'x');
  {
    std::string file;
    file.reserve(plans::PlanText::maxBytes + lineBytes);
    while (file.size() < plans::PlanText::maxBytes) file += line + "\n";
    writeFile(path("big.txt"), file);
  }
  plans::PlanRead asked = plans::readPlan(path("big.txt"), 16384);
  EXPECT_EQ(asked.wantsRoom, plans::PlanText::maxBytes);
  plans::PlanRead read = plans::readPlan(path("big.txt"), asked.wantsRoom * 2);
  EXPECT_EQ(read.wantsRoom, 0u);
  const std::size_t wholeLines = plans::PlanText::maxBytes / lineBytes;
  const std::size_t cut = plans::PlanText::maxBytes % lineBytes;
  ASSERT_EQ(read.lines.size(), wholeLines * lineBytes + cut + 1);
  EXPECT_EQ(read.lines.substr(read.lines.size() - cut - 2), "\n" + std::string(cut, 'x') + "\n");
}

// The cached read takes paths relative to the working directory, which is
// where the server's plan directories are.
class CachedRead : public testing::Test {
 protected:
  void SetUp() override {
    plans::learnWorkingFileSystem();
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = "cached-read-" + std::to_string(stamp);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

#ifdef _WIN32

TEST_F(CachedRead, LeavesEveryLoadToTheWorkers) {
  writeFile(path("p.txt"), "breakfast\n");
  plans::readPlan(path("p.txt"), 16384);
  EXPECT_FALSE(plans::readCachedPlan(path("p.txt"), 16384));
}

#else

// Whether any of the file's pages are in the page cache.
bool anyPageCached(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  ::fstat(fd, &status);
  const auto length = static_cast<std::size_t>(status.st_size);
  void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  std::vector<unsigned char> resident((length + 4095) / 4096);
  ::mincore(map, length, resident.data());
  ::munmap(map, length);
  ::close(fd);
  return std::any_of(resident.begin(), resident.end(), [](unsigned char page) { return page & 1; });
}

// Written to disk and then out of the page cache, where the file system lets
// it go.
void dropFromPageCache(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

TEST_F(CachedRead, ReadsWhatNeedsNoWaitAndLeavesTheRestToTheWorkers) {
  const std::string plan = "breakfast\r\napple:1.00\n\nlast";
  writeFile(path("p.txt"), plan);
  if (!plans::readCachedPlan(path("p.txt"), 16384)) {
    GTEST_SKIP() << "the working directory's file system is not one read at once";
  }
  fs::create_directory(path("dir.txt"));
  ASSERT_EQ(::mkfifo(path("fifo.txt").c_str(), 0600), 0);
  fs::create_symlink("/proc/self/status", path("elsewhere.txt"));
  writeFile(path("large.txt"), std::string(plans::cachedReadBytes, 'a') + "\n");
  writeFile(path("room.txt"), std::string(19999, 'a') + "\n");
  // The names as a first load on a worker leaves them: in the name cache.
  for (const char* name : {"p.txt", "missing.txt", "dir.txt", "fifo.txt", "elsewhere.txt", "large.txt", "room.txt"}) {
    plans::readPlan(path(name), 16384);
  }

  struct Case {
    const char* name;
    std::optional<std::string> lines;  // none: left to a worker
    std::size_t wantsRoom = 0;
  };
  const Case cases[] = {
      {"p.txt", "breakfast\napple:1.00\n\nlast\n"},
      {"missing.txt", ""},
      {"dir.txt", ""},   // no plan, and nothing waited for
      {"fifo.txt", ""},  // no writer waited for
      {"elsewhere.txt", std::nullopt},  // on another file system
      {"large.txt", std::nullopt},      // longer than a loop reads
      {"room.txt", "", 20000},          // asks for its room first, as a worker's read does
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<plans::PlanRead> read = plans::readCachedPlan(path(c.name), 16384);
    ASSERT_EQ(read.has_value(), c.lines.has_value());
    if (!read) continue;
    EXPECT_EQ(read->lines, *c.lines);
    EXPECT_EQ(read->wantsRoom, c.wantsRoom);
  }
  std::optional<plans::PlanRead> withRoom = plans::readCachedPlan(path("room.txt"), 20000);
  ASSERT_TRUE(withRoom);
  EXPECT_EQ(withRoom->lines, std::string(19999, 'a') + "\n");

  // No access-time update, which may wait for the file system's journal.
  const timespec longAgo[2] = {{1'000'000'000, 0}, {0, UTIME_NOW}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("p.txt").c_str(), longAgo, 0), 0);
  ASSERT_TRUE(plans::readCachedPlan(path("p.txt"), 16384));
  struct stat status {};
  ::stat(path("p.txt").c_str(), &status);
  EXPECT_EQ(status.st_atim.tv_sec, 1'000'000'000) << "the read on the loop updated the access time";

  dropFromPageCache(path("p.txt"));
  if (anyPageCached(path("p.txt"))) GTEST_SKIP() << "the file system keeps the file in memory";
  EXPECT_FALSE(plans::readCachedPlan(path("p.txt"), 16384)) << "a read that needs the disk ran on the loop";
  EXPECT_EQ(plans::readPlan(path("p.txt"), 16384).lines, "breakfast\napple:1.00\n\nlast\n");
  EXPECT_TRUE(plans::readCachedPlan(path("p.txt"), 16384)) << "the worker's read brought it back";
}

#endif

}  // namespace
