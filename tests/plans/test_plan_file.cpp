/*
 * Runs plan saving and loading against a real directory, which the fixture creates for each test
 * and removes afterwards. Failures are provoked through the system itself: file modes, a file size
 * limit, a killed child process and a missing directory. After a save the tests compare the file's
 * content, its mode or owner, and often the full list of names in the directory, so a leftover
 * working file shows as clearly as a damaged plan. Root bypasses file modes, so the permission
 * tests first drop that right for their own thread, and skip if they cannot.
 */
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "plans/plan_file.hpp"
#include "plans/plan_reader.hpp"
#include "plans/plan_writer.hpp"
#include "tests/plans/plan_file_checks.hpp"

namespace {

namespace fs = std::filesystem;
using channel::LineList;
using namespace plan_file_checks;

// The listing includes hidden files and does not descend into subdirectories. Comparing the whole
// set catches a missing plan and a stray file in one check.
std::set<std::string> namesIn(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename());
  return names;
}

mode_t permissions(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  // The mask removes the file type bits and keeps the permissions together with setuid, setgid and
  // sticky.
  return status.st_mode & 07777;
}

mode_t currentUmask() {
  // The umask can only be read by setting it, so it is put back at once. It belongs to the whole
  // process: no other thread should create files between the two calls.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Root may write read-only files; take that right from this thread while
// one test runs so the file's own permissions count.
class WithoutFileOverride {
 public:
  WithoutFileOverride() {
    if (::geteuid() != 0) {
      // Without root there is nothing to drop, so the object counts as working and the destructor
      // has nothing to restore.
      works_ = true;
      return;
    }
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    // Version 3 of the interface spreads the capabilities over two 32-bit words. Both bits cleared
    // here lie in the first word. Only the effective set shrinks; the permitted set stays, which
    // is what lets the destructor raise them again.
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    works_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    dropped_ = works_;
  }
  ~WithoutFileOverride() {
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
  }
  bool works() const { return works_; }

 private:
  // Process id 0 means the calling thread, so the object must be created and destroyed on the
  // thread that does the saving.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool works_ = false;
  bool dropped_ = false;
};

class PlanFiles : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string, which
    // afterwards holds the real name.
    std::string pattern = (fs::temp_directory_path() / "plans-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // A test may leave the directory at mode 0555, where an ordinary user could not delete the
    // entries; the owner's rights come back first.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(PlanFiles, SaveWritesThePlanTextWithMode755LessUmask) {
  ASSERT_TRUE(plans::savePlan(path("p.txt"), fiveHeaders));
  EXPECT_EQ(readFile(path("p.txt")), "breakfast\nmorning\nlunch\nafternoon\ndinner\n");
  // The five lines with their line breaks take 10 + 8 + 6 + 10 + 7 = 41 bytes.
  EXPECT_EQ(fs::file_size(path("p.txt")), 41u);
  EXPECT_EQ(permissions(path("p.txt")), 0755 & ~currentUmask());
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

TEST_F(PlanFiles, SaveReplacesTheWholeOlderPlanAndKeepsItsMode) {
  // The older plan is 77 bytes and the new one 41, so a save that overwrote without cutting would
  // leave a visible tail.
  ASSERT_TRUE(plans::savePlan(path("p.txt"), longerPlan));
  ::chmod(path("p.txt").c_str(), 0640);
  ASSERT_TRUE(plans::savePlan(path("p.txt"), fiveHeaders));
  EXPECT_EQ(readFile(path("p.txt")), "breakfast\nmorning\nlunch\nafternoon\ndinner\n");
  EXPECT_EQ(permissions(path("p.txt")), 0640u);
}

TEST_F(PlanFiles, SaveIntoAMissingDirectoryWritesNothing) {
  EXPECT_FALSE(plans::savePlan(path("missing/p.txt"), fiveHeaders));
  EXPECT_TRUE(namesIn(dir_).empty());
}

TEST_F(PlanFiles, SaveOverADirectoryWritesNothing) {
  fs::create_directory(path("p.txt"));
  EXPECT_FALSE(plans::savePlan(path("p.txt"), fiveHeaders));
  EXPECT_TRUE(fs::is_directory(path("p.txt")));
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

TEST_F(PlanFiles, SaveOverAReadOnlyPlanLeavesItUntouched) {
  writeFile(path("p.txt"), "old\n");
  ::chmod(path("p.txt").c_str(), 0444);
  // Renaming a new file over this one would need write permission on the directory only, which the
  // owner has. The refusal must therefore come from the plan file's own mode.
  WithoutFileOverride asOwner;
  if (!asOwner.works()) GTEST_SKIP() << "cannot drop the file override capability";
  EXPECT_FALSE(plans::savePlan(path("p.txt"), fiveHeaders));
  EXPECT_EQ(readFile(path("p.txt")), "old\n");
  EXPECT_EQ(permissions(path("p.txt")), 0444u);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

TEST_F(PlanFiles, FailedWriteKeepsTheOlderPlan) {
  ASSERT_TRUE(plans::savePlan(path("p.txt"), longerPlan));
  const std::string before = readFile(path("p.txt"));

  // A file size limit makes the second 4,096-byte write fail.
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that
  // savePlan can report.
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 6000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The plan is 20,001 bytes, and after the first 4,096 only 1,904 more fit under the limit. The
  // result is kept and checked later, because the limit would also apply to test output going to a
  // file.
  bool saved_ok = plans::savePlan(path("p.txt"), planOf({std::string(20000, 'z')}));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(readFile(path("p.txt")), before);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

TEST_F(PlanFiles, UncommittedPlanLeavesNoTraceAndNeverShows) {
  ASSERT_TRUE(plans::savePlan(path("p.txt"), longerPlan));
  const std::string before = readFile(path("p.txt"));
  {
    // The file is never committed, and the inner block ends its life before the last two checks.
    // The checks inside the block show that even while it is open it has no name in the directory.
    std::optional<plans::NewPlanFile> file = plans::createPlanFile(path("p.txt"));
    ASSERT_TRUE(file);
    ASSERT_TRUE(plans::writePlanText(*file, fiveHeaders));
    EXPECT_EQ(readFile(path("p.txt")), before);
    EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
  }
  EXPECT_EQ(readFile(path("p.txt")), before);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

// A process killed at any point of a save leaves the directory as it was.
TEST_F(PlanFiles, SaveKilledBeforeItsCommitLeavesNothing) {
  ASSERT_TRUE(plans::savePlan(path("old.txt"), longerPlan));
  const std::string before = readFile(path("old.txt"));
  // One name replaces an existing plan and the other would create a new one.
  for (const char* name : {"old.txt", "new.txt"}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::optional<plans::NewPlanFile> file = plans::createPlanFile(path(name));
      // SIGKILL cannot be caught and no destructor runs after it, so nothing in the child can tidy
      // up what was written.
      if (file) plans::writePlanText(*file, planOf({std::string(10000, 'k')}));
      ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(namesIn(dir_), std::set<std::string>{"old.txt"}) << name;
    EXPECT_EQ(readFile(path("old.txt")), before) << name;
  }
}

TEST_F(PlanFiles, ReplacedPlanKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  ASSERT_TRUE(plans::savePlan(path("p.txt"), longerPlan));
  // User and group get different numbers, so a save that mixed them up would fail.
  ASSERT_EQ(::chown(path("p.txt").c_str(), 65534, 65533), 0);
  ASSERT_TRUE(plans::savePlan(path("p.txt"), fiveHeaders));
  struct stat status {};
  ASSERT_EQ(::stat(path("p.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_gid, 65533u);
  EXPECT_EQ(readFile(path("p.txt")), "breakfast\nmorning\nlunch\nafternoon\ndinner\n");
}

// A directory that takes no new file: the plan file is written in place.
TEST_F(PlanFiles, ReadOnlyDirectoryStillSavesOverAWritablePlan) {
  ASSERT_TRUE(plans::savePlan(path("p.txt"), longerPlan));
  ::chmod(path("p.txt").c_str(), 0640);
  ::chmod(dir_.c_str(), 0555);
  WithoutFileOverride asOwner;
  if (!asOwner.works()) GTEST_SKIP() << "cannot drop the file override capability";
  EXPECT_TRUE(plans::savePlan(path("p.txt"), fiveHeaders));
  // A new name has no existing file to write into, so the same directory refuses it.
  EXPECT_FALSE(plans::savePlan(path("new.txt"), fiveHeaders));
  EXPECT_EQ(readFile(path("p.txt")), "breakfast\nmorning\nlunch\nafternoon\ndinner\n");
  EXPECT_EQ(permissions(path("p.txt")), 0640u);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

TEST_F(PlanFiles, OpenPlanFileReadsBackWhatASaveWrote) {
  ASSERT_TRUE(plans::savePlan(path("p.txt"), longerPlan));
  std::optional<plans::PlanFile> file = plans::openPlanFile(path("p.txt"));
  ASSERT_TRUE(file);
  EXPECT_EQ(plans::readPlanLines(*file), longerLines);
}

TEST_F(PlanFiles, OpenPlanFileGivesNoLinesForMissingFilesAndDirectories) {
  EXPECT_FALSE(plans::openPlanFile(path("missing.txt")));
  EXPECT_FALSE(plans::openPlanFile(path("missing/p.txt")));
  fs::create_directory(path("d.txt"));
  std::optional<plans::PlanFile> file = plans::openPlanFile(path("d.txt"));
  // Linux lets a directory be opened for reading and fails only at the read, so either outcome is
  // accepted as long as no lines come back.
  if (file) {
    EXPECT_EQ(plans::readPlanLines(*file), LineList{});
  }
}

TEST_F(PlanFiles, ConcurrentSavesOfOneNameLeaveOneWholePlan) {
  // The two plans take 12,300 and 80 bytes, so a mixture of them would match neither.
  saveTwoPlansWhileLoading(path("p.txt"), 30);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

}  // namespace
