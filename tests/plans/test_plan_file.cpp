#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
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
using plans::LineList;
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

// Runs `step` in a child process and gives its exit status.
template <typename Step>
int inChildProcess(Step step) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(step());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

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
  ASSERT_TRUE(savePlan(path("p.txt"), fiveHeaders));
  EXPECT_EQ(readFile(path("p.txt")), "breakfast\nmorning\nlunch\nafternoon\ndinner\n");
  EXPECT_EQ(fs::file_size(path("p.txt")), 41u);
  EXPECT_EQ(permissions(path("p.txt")), 0755 & ~currentUmask());
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

TEST_F(PlanFiles, SaveReplacesTheWholeOlderPlanAndKeepsItsMode) {
  ASSERT_TRUE(savePlan(path("p.txt"), longerPlan));
  ::chmod(path("p.txt").c_str(), 0640);
  ASSERT_TRUE(savePlan(path("p.txt"), fiveHeaders));
  EXPECT_EQ(readFile(path("p.txt")), "breakfast\nmorning\nlunch\nafternoon\ndinner\n");
  EXPECT_EQ(permissions(path("p.txt")), 0640u);
}

TEST_F(PlanFiles, SaveIntoAMissingDirectoryWritesNothing) {
  EXPECT_FALSE(savePlan(path("missing/p.txt"), fiveHeaders));
  EXPECT_TRUE(namesIn(dir_).empty());
}

TEST_F(PlanFiles, SaveOverADirectoryWritesNothing) {
  fs::create_directory(path("p.txt"));
  EXPECT_FALSE(savePlan(path("p.txt"), fiveHeaders));
  EXPECT_TRUE(fs::is_directory(path("p.txt")));
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

TEST_F(PlanFiles, SaveOverAReadOnlyPlanLeavesItUntouched) {
  writeFile(path("p.txt"), "old\n");
  ::chmod(path("p.txt").c_str(), 0444);
  WithoutFileOverride asOwner;
  if (!asOwner.works()) GTEST_SKIP() << "cannot drop the file override capability";
  EXPECT_FALSE(savePlan(path("p.txt"), fiveHeaders));
  EXPECT_EQ(readFile(path("p.txt")), "old\n");
  EXPECT_EQ(permissions(path("p.txt")), 0444u);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

// A file-size limit cuts a write short when it falls inside it, and fails the
// next write outright (EFBIG) when it falls between two: a limit of 6,000
// bytes shortens the second 4,096-byte write, one of 8,192 fails the third.
TEST_F(PlanFiles, FailedWriteKeepsTheOlderPlan) {
  ASSERT_TRUE(savePlan(path("p.txt"), longerPlan));
  const std::string before = readFile(path("p.txt"));
  for (rlim_t limit : {rlim_t{6000}, rlim_t{8192}}) {
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool saved_ok = savePlan(path("p.txt"), planOf({std::string(20000, 'z')}));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved_ok) << limit;
    EXPECT_EQ(readFile(path("p.txt")), before) << limit;
    EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"}) << limit;
  }
}

TEST_F(PlanFiles, UncommittedPlanLeavesNoTraceAndNeverShows) {
  ASSERT_TRUE(savePlan(path("p.txt"), longerPlan));
  const std::string before = readFile(path("p.txt"));
  {
    std::optional<plans::NewPlanFile> file = plans::createPlanFile(path("p.txt"));
    ASSERT_TRUE(file);
    ASSERT_FALSE(plans::writePlanText(*file, fiveHeaders));
    EXPECT_EQ(readFile(path("p.txt")), before);
    EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
  }
  EXPECT_EQ(readFile(path("p.txt")), before);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

// A process killed at any point of a save leaves the directory as it was.
TEST_F(PlanFiles, SaveKilledBeforeItsCommitLeavesNothing) {
  ASSERT_TRUE(savePlan(path("old.txt"), longerPlan));
  const std::string before = readFile(path("old.txt"));
  for (const char* name : {"old.txt", "new.txt"}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::optional<plans::NewPlanFile> file = plans::createPlanFile(path(name));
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
  ASSERT_TRUE(savePlan(path("p.txt"), longerPlan));
  ASSERT_EQ(::chown(path("p.txt").c_str(), 65534, 65533), 0);
  ASSERT_TRUE(savePlan(path("p.txt"), fiveHeaders));
  struct stat status {};
  ASSERT_EQ(::stat(path("p.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_gid, 65533u);
  EXPECT_EQ(readFile(path("p.txt")), "breakfast\nmorning\nlunch\nafternoon\ndinner\n");
}

// A directory that takes no new file: the plan file is written in place.
TEST_F(PlanFiles, ReadOnlyDirectoryStillSavesOverAWritablePlan) {
  ASSERT_TRUE(savePlan(path("p.txt"), longerPlan));
  ::chmod(path("p.txt").c_str(), 0640);
  ::chmod(dir_.c_str(), 0555);
  WithoutFileOverride asOwner;
  if (!asOwner.works()) GTEST_SKIP() << "cannot drop the file override capability";
  EXPECT_TRUE(savePlan(path("p.txt"), fiveHeaders));
  EXPECT_FALSE(savePlan(path("new.txt"), fiveHeaders));
  EXPECT_EQ(readFile(path("p.txt")), "breakfast\nmorning\nlunch\nafternoon\ndinner\n");
  EXPECT_EQ(permissions(path("p.txt")), 0640u);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

TEST_F(PlanFiles, OpenPlanFileReadsBackWhatASaveWrote) {
  ASSERT_TRUE(savePlan(path("p.txt"), longerPlan));
  std::optional<plans::PlanFile> file = plans::openPlanFile(path("p.txt"));
  ASSERT_TRUE(file);
  EXPECT_EQ(plans::readPlanLines(*file), longerLines);
}

// Only a regular file is a plan; a named pipe without a writer does not hold
// up the open (in a child process with an alarm, so that one that does fails
// the test instead of hanging it).
TEST_F(PlanFiles, OpenPlanFileOpensOnlyARegularFile) {
  fs::create_directory(path("d.txt"));
  ASSERT_EQ(::mkfifo(path("pipe.txt").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", path("zero.txt"));
  for (const char* name : {"missing.txt", "missing/p.txt", "d.txt", "pipe.txt", "zero.txt"}) {
    const int opened = inChildProcess([&] {
      ::alarm(5);
      return plans::openPlanFile(path(name)) ? 1 : 0;
    });
    EXPECT_EQ(opened, 0) << name;
  }
}

// From now on in this process, an open that asks for an unnamed file fails
// with `error`, as the kernel or the file system would.
bool failUnnamedFiles(int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),  // the flags' low half
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, __O_TMPFILE, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// What a replacing save does when the directory gives no unnamed file, by
// the kind of failure: a file system without them gets a named temporary, a
// directory that refuses new names gets the plan written in place, and
// everything else fails the save with the older plan untouched.
TEST_F(PlanFiles, WithoutAnUnnamedFileTheFailureDecidesHowAPlanIsSaved) {
  struct Case {
    int error;
    bool saved;
  };
  const Case cases[] = {{EOPNOTSUPP, true}, {EISDIR, true}, {EACCES, true},  {EPERM, true},
                        {EROFS, true},      {ENOSPC, false}, {EDQUOT, false}, {EMFILE, false},
                        {ENFILE, false},    {ENOMEM, false}, {EIO, false}};
  for (const Case& c : cases) {
    writeFile(path("p.txt"), "an older plan\n");
    const int status = inChildProcess([&] {
      if (!failUnnamedFiles(c.error)) return 2;
      return savePlan(path("p.txt"), fiveHeaders) ? 0 : 1;
    });
    ASSERT_NE(status, 2) << "no seccomp filter";
    EXPECT_EQ(status, c.saved ? 0 : 1) << std::strerror(c.error);
    EXPECT_EQ(readFile(path("p.txt")), c.saved ? "breakfast\nmorning\nlunch\nafternoon\ndinner\n" : "an older plan\n")
        << std::strerror(c.error);
    EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"}) << std::strerror(c.error);
  }
}

bool isReplacementName(const std::string& name) {
  return name.starts_with(".plan-replace-") && name.ends_with(".tmp") && name.size() == 14 + 16 + 4;
}

// A save killed while its file has a name leaves that file; the first save
// into the directory in a later process removes it, but not the file of a
// save still under way in another process, which holds it locked.
TEST_F(PlanFiles, ALaterProcessRemovesWhatAKilledSaveLeftButNotASaveUnderWay) {
  writeFile(path("p.txt"), "an older plan\n");
  const int killed = inChildProcess([&] {
    failUnnamedFiles(EOPNOTSUPP);
    std::optional<plans::NewPlanFile> file = plans::createPlanFile(path("p.txt"));
    if (file) plans::writePlanText(*file, fiveHeaders);
    ::raise(SIGKILL);
    return 0;
  });
  EXPECT_EQ(killed, 128 + SIGKILL);
  std::set<std::string> names = namesIn(dir_);
  names.erase("p.txt");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(isReplacementName(*names.begin())) << *names.begin();

  const std::string underWay = path(".plan-replace-0123456789abcdef.tmp");
  writeFile(underWay, "another process's save\n");
  int held = ::open(underWay.c_str(), O_RDWR);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &whole), 0);

  EXPECT_EQ(inChildProcess([&] { return savePlan(path("q.txt"), fiveHeaders) ? 0 : 1; }), 0);
  EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"p.txt", "q.txt", ".plan-replace-0123456789abcdef.tmp"}));
  EXPECT_EQ(readFile(path("p.txt")), "an older plan\n");
  ::close(held);
}

// Two processes replacing plans in one directory, as two servers on a shared
// volume do: each plan only ever holds its own process's text, and no save
// is lost.
TEST_F(PlanFiles, TwoProcessesReplacingPlansInOneDirectoryKeepTheirOwn) {
  const plans::PlanText a = planOf({"from a"});
  const plans::PlanText b = planOf({"from b"});
  ASSERT_TRUE(savePlan(path("a.txt"), a));
  ASSERT_TRUE(savePlan(path("b.txt"), b));
  auto keepSaving = [&](const std::string& name, const plans::PlanText& text, const std::string& expected) {
    int wrong = 0;
    for (int i = 0; i < 400; ++i) {
      if (!savePlan(path(name), text)) ++wrong;
      if (readFile(path(name)) != expected) ++wrong;
    }
    return wrong;
  };
  pid_t other = ::fork();
  if (other == 0) ::_exit(keepSaving("b.txt", b, "from b\n") == 0 ? 0 : 1);
  EXPECT_EQ(keepSaving("a.txt", a, "from a\n"), 0);
  int status = 0;
  ::waitpid(other, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST_F(PlanFiles, ConcurrentSavesOfOneNameLeaveOneWholePlan) {
  saveTwoPlansWhileLoading(path("p.txt"), 30, Overlap::free);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"p.txt"});
}

}  // namespace
