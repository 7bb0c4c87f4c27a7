// Plan files on Windows: sharing of open plans, replacing a plan a reader
// holds, and what a failed save leaves.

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
#include "plans/plan_writer.hpp"
#include "tests/plans/plan_file_checks.hpp"

namespace {

namespace fs = std::filesystem;
using channel::LineList;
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

const std::string fiveHeadersText = "breakfast\nmorning\nlunch\nafternoon\ndinner\n";

TEST_F(PlanFiles, SaveWritesAndReplacesThePlanTextWithNoStray) {
  ASSERT_TRUE(plans::savePlan(path("p.txt"), longerPlan));
  ASSERT_TRUE(plans::savePlan(path("p.txt"), fiveHeaders));
  EXPECT_EQ(readFile(dir_ / "p.txt"), fiveHeadersText);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

TEST_F(PlanFiles, NamesGoToTheSystemAsUtf16) {
  ASSERT_TRUE(plans::savePlan(path("gr\xC3\xBCn \xE6\x97\xA5.txt"), fiveHeaders));
  EXPECT_EQ(readFile(dir_ / L"gr\u00FCn \u65E5.txt"), fiveHeadersText);
  EXPECT_FALSE(plans::savePlan(path("bad \xC3.txt"), fiveHeaders));  // not UTF-8
  EXPECT_FALSE(plans::openPlanFile(path("bad \xC3.txt")));
}

TEST_F(PlanFiles, SaveThatCannotOpenItsPathWritesNothing) {
  writeFile(dir_ / "ro.txt", "old\n");
  ASSERT_TRUE(::SetFileAttributesW((dir_ / "ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  fs::create_directory(dir_ / "d.txt");
  EXPECT_FALSE(plans::savePlan(path("missing/p.txt"), fiveHeaders));
  EXPECT_FALSE(plans::savePlan(path("d.txt"), fiveHeaders));
  EXPECT_FALSE(plans::savePlan(path("ro.txt"), fiveHeaders));
  EXPECT_EQ(readFile(dir_ / "ro.txt"), "old\n");
  EXPECT_TRUE(fs::is_directory(dir_ / "d.txt"));
  EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"d.txt", "ro.txt"}));
}

TEST_F(PlanFiles, OpenPlanLetsOthersReadAndWriteButNotDelete) {
  ASSERT_TRUE(plans::savePlan(path("p.txt"), longerPlan));
  std::optional<plans::PlanFile> file = plans::openPlanFile(path("p.txt"));
  ASSERT_TRUE(file);
  const std::wstring wide = (dir_ / "p.txt").wstring();
  HANDLE other = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(other, INVALID_HANDLE_VALUE);
  if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
  EXPECT_FALSE(::DeleteFileW(wide.c_str()));
  EXPECT_EQ(plans::readPlanLines(*file), longerLines);
}

TEST_F(PlanFiles, SaveWaitsForAReaderThenReplaces) {
  ASSERT_TRUE(plans::savePlan(path("p.txt"), longerPlan));
  std::optional<plans::PlanFile> reader = plans::openPlanFile(path("p.txt"));
  ASSERT_TRUE(reader);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    reader->close();
  });
  bool saved = plans::savePlan(path("p.txt"), fiveHeaders);
  closer.join();
  EXPECT_TRUE(saved);
  EXPECT_EQ(readFile(dir_ / "p.txt"), fiveHeadersText);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

TEST_F(PlanFiles, ReaderThatNeverLetsGoKeepsTheOlderPlanAndNoStray) {
  ASSERT_TRUE(plans::savePlan(path("p.txt"), longerPlan));
  const std::string before = readFile(dir_ / "p.txt");
  std::optional<plans::PlanFile> reader = plans::openPlanFile(path("p.txt"));
  ASSERT_TRUE(reader);
  EXPECT_FALSE(plans::savePlan(path("p.txt"), fiveHeaders));
  reader->close();
  EXPECT_EQ(readFile(dir_ / "p.txt"), before);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

TEST_F(PlanFiles, UncommittedPlanLeavesNoTrace) {
  ASSERT_TRUE(plans::savePlan(path("p.txt"), longerPlan));
  const std::string before = readFile(dir_ / "p.txt");
  {
    std::optional<plans::NewPlanFile> file = plans::createPlanFile(path("p.txt"));
    ASSERT_TRUE(file);
    ASSERT_TRUE(plans::writePlanText(*file, fiveHeaders));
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
  writeFile(dir_ / ".p.txt.saving", std::string(10000, 'x'));
  ASSERT_TRUE(plans::savePlan(path("p.txt"), fiveHeaders));
  EXPECT_EQ(readFile(dir_ / "p.txt"), fiveHeadersText);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

TEST_F(PlanFiles, SecondSaveOfAPlanWaitsForTheFirstThenReplacesIt) {
  std::optional<plans::NewPlanFile> first = plans::createPlanFile(path("p.txt"));
  ASSERT_TRUE(first);
  ASSERT_TRUE(plans::writePlanText(*first, longerPlan));
  std::atomic<bool> secondSaved = false;
  std::thread second([&] { secondSaved = plans::savePlan(path("p.txt"), fiveHeaders); });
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
  fs::create_directory(dir_ / ".p.txt.saving");
  std::optional<plans::NewPlanFile> file = plans::createPlanFile(path("p.txt"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->placement(), plans::NewPlanFile::Placement::inPlace);
  file.reset();
  ASSERT_TRUE(plans::savePlan(path("p.txt"), fiveHeaders));
  EXPECT_EQ(readFile(dir_ / "p.txt"), fiveHeadersText);
}

TEST_F(PlanFiles, ConcurrentSavesOfOneNameLeaveOneWholePlan) {
  saveTwoPlansWhileLoading(path("p.txt"), 20);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

}  // namespace
