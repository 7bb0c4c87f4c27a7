// Plan files on Windows: sharing of open plans, replacing a plan a reader
// or another program holds, names the system resolves to another file, and
// what a failed save leaves.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <windows.h>

#include <gtest/gtest.h>

#include "plans/plan_file.hpp"
#include "plans/plan_reader.hpp"
#include "plans/plan_replace_windows.hpp"
#include "plans/plan_writer.hpp"
#include "tests/plans/plan_file_checks.hpp"

namespace {

namespace fs = std::filesystem;
using plans::LineList;
using namespace plan_file_checks;

// A path in UTF-8 with "/" separators, as the plan store takes it.
std::string utf8Of(const fs::path& path) {
  std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

std::set<std::string> namesIn(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(utf8Of(entry.path().filename()));
  return names;
}

class PlanFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("plans-test-" + std::to_string(std::random_device()()));
    ASSERT_TRUE(fs::create_directory(dir_));
  }
  void TearDown() override {
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return utf8Of(dir_) + "/" + name; }

  fs::path dir_;
};

const LineList fiveHeaderLines = {"breakfast", "morning", "lunch", "afternoon", "dinner"};

TEST_F(PlanFiles, SaveWritesAndReplacesThePlanTextWithNoStray) {
  ASSERT_TRUE(savePlan(path("p.txt"), longerPlan));
  ASSERT_TRUE(savePlan(path("p.txt"), fiveHeaders));
  EXPECT_EQ(readFile(dir_ / "p.txt"), fiveHeadersText);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

TEST_F(PlanFiles, NamesGoToTheSystemAsUtf16) {
  ASSERT_TRUE(savePlan(path("gr\xC3\xBCn \xE6\x97\xA5.txt"), fiveHeaders));
  EXPECT_EQ(readFile(dir_ / L"gr\u00FCn \u65E5.txt"), fiveHeadersText);
  EXPECT_FALSE(savePlan(path("bad \xC3.txt"), fiveHeaders));  // not UTF-8
  EXPECT_FALSE(plans::openPlanFile(path("bad \xC3.txt")));
}

TEST_F(PlanFiles, SaveThatCannotOpenItsPathWritesNothing) {
  writeFile(dir_ / "ro.txt", "old\n");
  ASSERT_TRUE(::SetFileAttributesW((dir_ / "ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  fs::create_directory(dir_ / "d.txt");
  EXPECT_FALSE(savePlan(path("missing/p.txt"), fiveHeaders));
  EXPECT_FALSE(savePlan(path("d.txt"), fiveHeaders));
  EXPECT_FALSE(savePlan(path("ro.txt"), fiveHeaders));
  EXPECT_EQ(readFile(dir_ / "ro.txt"), "old\n");
  EXPECT_TRUE(fs::is_directory(dir_ / "d.txt"));
  EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"d.txt", "ro.txt"}));
}

// What a replace by handle needs of the handles on the plan.
TEST_F(PlanFiles, ALoadLetsThePlanBeRenamedAndReadsOn) {
  ASSERT_TRUE(savePlan(path("p.txt"), longerPlan));
  std::optional<plans::PlanFile> load = plans::openPlanFile(path("p.txt"));
  ASSERT_TRUE(load);
  EXPECT_TRUE(::MoveFileExW((dir_ / "p.txt").c_str(), (dir_ / "moved.txt").c_str(), 0)) << ::GetLastError();
  EXPECT_EQ(plans::readPlanLines(*load), longerLines);
}

TEST_F(PlanFiles, SaveWaitsForAReaderThenReplaces) {
  ASSERT_TRUE(savePlan(path("p.txt"), longerPlan));
  std::optional<plans::PlanFile> reader = plans::openPlanFile(path("p.txt"));
  ASSERT_TRUE(reader);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    reader->close();
  });
  bool saved = savePlan(path("p.txt"), fiveHeaders);
  closer.join();
  EXPECT_TRUE(saved);
  EXPECT_EQ(readFile(dir_ / "p.txt"), fiveHeadersText);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

// A handle held all through the save, by a load of this process or by
// another program: the save goes through wherever the handle lets the plan be
// replaced or written, and leaves the older plan and nothing else where not.
// A load lets others open the plan for writing too, and reads one whole text:
// the old one where the plan was replaced by handle, the new one where it was
// written in place (after some seconds, where the system cannot replace a
// file that is open).
TEST_F(PlanFiles, SaveGoesThroughWhatAHeldHandleAllows) {
  struct Case {
    const char* name;
    DWORD share;  // of a foreign handle; 0 for a load of this process
    bool saved;
  } cases[] = {
      {"load", 0, true},
      {"shares-all", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
      {"shares-read-write", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {"shares-read", FILE_SHARE_READ, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".txt";
    const std::wstring wide = (dir_ / name).wstring();
    ASSERT_TRUE(savePlan(path(name), longerPlan));
    const std::string before = readFile(dir_ / name);
    std::optional<plans::PlanFile> load = c.share == 0 ? plans::openPlanFile(path(name)) : std::nullopt;
    HANDLE foreign = c.share == 0 ? INVALID_HANDLE_VALUE
                                  : ::CreateFileW(wide.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_TRUE(load || foreign != INVALID_HANDLE_VALUE);
    if (load) {
      HANDLE writer = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      EXPECT_NE(writer, INVALID_HANDLE_VALUE);
      if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
    }
    EXPECT_EQ(savePlan(path(name), fiveHeaders), c.saved);
    if (load) {
      LineList lines = plans::readPlanLines(*load);
      EXPECT_TRUE(lines == longerLines || lines == fiveHeaderLines) << lines.size() << " lines";
      load->close();
    }
    if (foreign != INVALID_HANDLE_VALUE) ::CloseHandle(foreign);
    EXPECT_EQ(readFile(dir_ / name), c.saved ? fiveHeadersText : before);
    fs::remove(dir_ / name);
    EXPECT_EQ(namesIn(dir_), std::set<std::string>{});
  }
}

TEST_F(PlanFiles, UncommittedPlanLeavesNoTrace) {
  ASSERT_TRUE(savePlan(path("p.txt"), longerPlan));
  const std::string before = readFile(dir_ / "p.txt");
  {
    std::optional<plans::NewPlanFile> file = plans::createPlanFile(path("p.txt"));
    ASSERT_TRUE(file);
    ASSERT_FALSE(plans::writePlanText(*file, fiveHeaders));
    EXPECT_EQ(readFile(dir_ / "p.txt"), before);
    for (const std::string& name : namesIn(dir_)) {
      if (name != "p.txt") {
        EXPECT_NE(fs::path(name).extension(), ".txt") << name;
      }
    }
  }
  EXPECT_EQ(readFile(dir_ / "p.txt"), before);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

TEST_F(PlanFiles, OpenPlanFileGivesNothingForMissingFilesDirectoriesAndDevices) {
  fs::create_directory(dir_ / "d.txt");
  for (const char* name : {"missing.txt", "missing/p.txt", "d.txt"})
    EXPECT_FALSE(plans::openPlanFile(path(name))) << name;
  EXPECT_FALSE(plans::openPlanFile("NUL"));
}

TEST_F(PlanFiles, SaveReusesWhatAKilledSaveLeft) {
  writeFile(dir_ / "p.new", std::string(10000, 'x'));
  ASSERT_TRUE(savePlan(path("p.txt"), fiveHeaders));
  EXPECT_EQ(readFile(dir_ / "p.txt"), fiveHeadersText);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

TEST_F(PlanFiles, SecondSaveOfAPlanWaitsForTheFirstThenReplacesIt) {
  std::optional<plans::NewPlanFile> first = plans::createPlanFile(path("p.txt"));
  ASSERT_TRUE(first);
  ASSERT_FALSE(plans::writePlanText(*first, longerPlan));
  std::atomic<bool> secondSaved = false;
  std::thread second([&] { secondSaved = savePlan(path("p.txt"), fiveHeaders); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(first->commit());
  second.join();
  EXPECT_TRUE(secondSaved);
  EXPECT_EQ(readFile(dir_ / "p.txt"), fiveHeadersText);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

// The file a save writes first is refused as in a directory that takes no
// new file (a directory in its place stands for that here: under Wine as
// root nothing else refuses): the plan is written in place.
TEST_F(PlanFiles, SaveThatCannotMakeItsNewFileWritesThePlanInPlace) {
  writeFile(dir_ / "p.txt", "old\n");
  fs::create_directory(dir_ / "p.new");
  std::optional<plans::NewPlanFile> file = plans::createPlanFile(path("p.txt"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->placement(), plans::NewPlanFile::Placement::inPlace);
  file.reset();
  ASSERT_TRUE(savePlan(path("p.txt"), fiveHeaders));
  EXPECT_EQ(readFile(dir_ / "p.txt"), fiveHeadersText);
}

// A plan file's name may have the 255 characters of one name component; the
// file a save writes first must fit too.
TEST_F(PlanFiles, NamesUpToTheComponentLimitSaveAndLoad) {
  for (std::size_t length : {250u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".txt";
    SCOPED_TRACE(length);
    EXPECT_TRUE(savePlan(path(name), longerPlan));
    std::optional<plans::PlanFile> file = plans::openPlanFile(path(name));
    ASSERT_TRUE(file);
    EXPECT_EQ(plans::readPlanLines(*file), longerLines);
    file->close();
    EXPECT_EQ(namesIn(dir_), std::set<std::string>{name});
    fs::remove(dir_ / name);
  }
}

// A short (8.3) name opens the file it abbreviates, another plan: it loads
// and saves nothing. The same name in other letter case is the same plan.
TEST_F(PlanFiles, ShortNameOfAnotherPlanReachesNothing) {
  ASSERT_TRUE(savePlan(path("breakfastplan-for-monday.txt"), longerPlan));
  const std::string before = readFile(dir_ / "breakfastplan-for-monday.txt");
  WIN32_FIND_DATAW found{};
  HANDLE find = ::FindFirstFileW((dir_ / "breakfastplan-for-monday.txt").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  ::FindClose(find);
  if (found.cAlternateFileName[0] == L'\0') GTEST_SKIP() << "this volume makes no short names";
  const std::string shortName = utf8Of(found.cAlternateFileName);

  EXPECT_FALSE(plans::openPlanFile(path(shortName))) << shortName;
  EXPECT_FALSE(savePlan(path(shortName), fiveHeaders)) << shortName;
  EXPECT_EQ(readFile(dir_ / "breakfastplan-for-monday.txt"), before);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"breakfastplan-for-monday.txt"});

  std::optional<plans::PlanFile> file = plans::openPlanFile(path("BreakfastPlan-for-Monday.txt"));
  ASSERT_TRUE(file);
  EXPECT_EQ(plans::readPlanLines(*file), longerLines);
}

TEST(ReplaceStep, ByHowTheAttemptFailed) {
  using plans::ReplaceStep;
  using plans::ReplaceWay;
  struct Case {
    ReplaceWay way;
    DWORD error;
    ReplaceStep step;
  } cases[] = {
      {ReplaceWay::posix, ERROR_SUCCESS, ReplaceStep::replaced},
      {ReplaceWay::classic, ERROR_SUCCESS, ReplaceStep::replaced},
      // A system or volume without POSIX renames.
      {ReplaceWay::posix, ERROR_INVALID_PARAMETER, ReplaceStep::tryClassic},
      {ReplaceWay::posix, ERROR_NOT_SUPPORTED, ReplaceStep::tryClassic},
      {ReplaceWay::posix, ERROR_INVALID_FUNCTION, ReplaceStep::tryClassic},
      {ReplaceWay::classic, ERROR_INVALID_PARAMETER, ReplaceStep::failed},
      // A handle on the plan: later, or in place in the end.
      {ReplaceWay::posix, ERROR_ACCESS_DENIED, ReplaceStep::tryAgainLater},
      {ReplaceWay::posix, ERROR_SHARING_VIOLATION, ReplaceStep::tryAgainLater},
      {ReplaceWay::classic, ERROR_ACCESS_DENIED, ReplaceStep::tryAgainLater},
      {ReplaceWay::classic, ERROR_SHARING_VIOLATION, ReplaceStep::tryAgainLater},
      // Anything else: no retry, nothing written in place.
      {ReplaceWay::posix, ERROR_DISK_FULL, ReplaceStep::failed},
      {ReplaceWay::classic, ERROR_PATH_NOT_FOUND, ReplaceStep::failed},
      {ReplaceWay::posix, ERROR_NOT_SAME_DEVICE, ReplaceStep::failed},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plans::stepAfter(c.way, c.error), c.step)
        << (c.way == ReplaceWay::posix ? "posix " : "classic ") << c.error;
}

// A refused replace is tried again for about 0.65 s, and about 5.65 s more
// only where loads alone hold the plan; whether they do is asked once.
TEST(ReplaceWait, ShortThenLongerOnlyWhereLoadsAloneHoldThePlan) {
  using namespace std::chrono_literals;
  for (bool loadsAlone : {false, true}) {
    SCOPED_TRACE(loadsAlone ? "loads alone" : "another program");
    plans::ReplaceWait wait;
    int probes = 0;
    int pauses = 0;
    std::chrono::milliseconds total{0};
    auto probe = [&] {
      ++probes;
      return loadsAlone;
    };
    while (std::optional<std::chrono::milliseconds> pause = wait.afterRefusal(probe)) {
      total += *pause;
      ++pauses;
    }
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(pauses, loadsAlone ? 45 : 10);
    EXPECT_EQ(total, loadsAlone ? 6310ms : 655ms);
    EXPECT_FALSE(wait.afterRefusal(probe)) << "given up stays given up";
    EXPECT_EQ(probes, 1);
  }
}

// Wine replaces no file that a handle holds open, so a reader on its own
// would push the saves to write in place; the server's own loads never hold a
// plan while a save of it runs.
TEST_F(PlanFiles, ConcurrentSavesOfOneNameLeaveOneWholePlan) {
  saveTwoPlansWhileLoading(path("p.txt"), 20, Overlap::turns);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

}  // namespace
