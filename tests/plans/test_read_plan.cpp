// A load's read of its plan: within its room, and never past the bound of a
// plan's text, read as the end of the file.

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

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

}  // namespace
