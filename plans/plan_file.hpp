#pragma once
// Plan files on disk. A load reads the plan file itself; a save puts a whole
// new file in the plan's place, so a load sees the old plan or the new one
// whole.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "plans/byte_stream.hpp"
#include "plans/plan_text.hpp"

namespace plans {

#ifdef _WIN32
using PlanFileHandle = void*;
#else
using PlanFileHandle = int;
#endif

// A plan file open read-only; closed at the latest when it goes.
class PlanFile final : public ByteSource {
 public:
  // `size`: the file's length when it was opened.
  explicit PlanFile(PlanFileHandle handle, std::uint64_t size = 0) : handle_(handle), size_(size) {}
  PlanFile(PlanFile&& other) noexcept;
  PlanFile& operator=(PlanFile&&) = delete;
  ~PlanFile();

  ByteCount read(std::span<char> into) override;
  void close();
  std::uint64_t size() const { return size_; }

  // Reads that take only what the system's caches hold: one that would wait
  // for the disk fails instead, and wouldWait() tells so.
  void readCachedOnly() { cachedOnly_ = true; }
  bool wouldWait() const { return wouldWait_; }

 private:
  std::optional<PlanFileHandle> handle_;
  std::uint64_t size_;
  bool cachedOnly_ = false;
  bool wouldWait_ = false;
};

// An existing regular file, read-only and not inherited by child processes.
// Anything else at the path (a directory, a device, a named pipe) is no plan,
// and the open never waits for a writer.
std::optional<PlanFile> openPlanFile(const std::string& path);
// The same; `held` tells whether what kept the plan from opening is a handle
// that refuses it only for now (on Windows: a save replacing it, a program
// that shares no reading), so that another try a little later may open it.
std::optional<PlanFile> openPlanFile(const std::string& path, bool& held);

// The same open where it needs no wait: each step of the path in the
// system's caches and on the working directory's file system, one that
// answers from memory once cached (learnWorkingFileSystem). Its reads take
// only what is cached (readCachedOnly). `wouldWait` is set where the open
// cannot be done at once: then nothing was opened, and the plan may be there.
// On Windows it always would.
std::optional<PlanFile> openCachedPlanFile(const std::string& path, bool& wouldWait);

// Learns, once, whether the working directory's file system answers opens,
// status and reads from memory once they are cached (a local disk's, or
// tmpfs): not a network or user-space one, whose opens go to its server. It
// may wait for that file system, so it belongs on a plan worker. Until then
// openCachedPlanFile opens nothing.
void learnWorkingFileSystem();

// A plan being saved. Where the plan's directory takes new files, its bytes
// go to a new file, unnamed or under a name no plan path can have, and
// commit() gives it the plan's name only once it is whole and on disk: a
// failed or interrupted save leaves the older plan as it was and nothing
// beside it, a killed one at most a file per save under way that a later save
// removes. Only where the directory refuses new names but the plan file may
// be written is the plan file itself emptied and written, as a plan file
// always could be (and on Windows where another program's handle keeps the
// plan from being replaced); a full disk or a process out of descriptors
// fails the save instead.
class NewPlanFile final : public ByteSink {
 public:
  enum class Placement {
    link,     // a new file, put in the plan's place by commit()
    inPlace,  // the plan file itself, emptied when opened
  };

  // `temporaryPath`: the name a new file has until commit(), if it has one.
  NewPlanFile(PlanFileHandle handle, std::string planPath, Placement placement, std::string temporaryPath = {})
      : handle_(handle),
        planPath_(std::move(planPath)),
        placement_(placement),
        temporaryPath_(std::move(temporaryPath)) {}
  NewPlanFile(NewPlanFile&& other) noexcept;
  NewPlanFile& operator=(NewPlanFile&&) = delete;
  ~NewPlanFile();

  ByteCount write(std::string_view bytes) override;
  // Makes the text durable, puts it under the plan's name and makes that name
  // durable too, then closes the file. On Windows a handle on the plan may
  // keep it from being replaced for now: then nothing has changed, the error
  // is std::errc::device_or_resource_busy, and commit() may be tried again.
  std::error_code commit();

  Placement placement() const { return placement_; }

 private:
  friend class PlanSave;

  std::optional<PlanFileHandle> handle_;
  std::string planPath_;
  Placement placement_;
  std::string temporaryPath_;
  // On Windows, where a commit may be tried again: the text is on disk.
  [[maybe_unused]] bool durable_ = false;
};

// Fails, writing nothing, when the plan directory is missing, the path is a
// directory, or an existing file there may not be opened for writing. A new
// plan gets mode 0755 less the umask; a replaced one keeps its mode, and its
// owner and group where the process may set them.
std::optional<NewPlanFile> createPlanFile(const std::string& path);

// A save of `text` as the plan at `path` (createPlanFile, writePlanText and
// commit), in steps that never wait: where a handle holds the plan or its
// new file for now (on Windows), a step ends and names the pause after which
// the next may go on, so the waiting is the caller's, on a timer. Then the
// plan becomes `text`, or stays as it was (when written in place: holds what
// reached it). Dropped unfinished, it leaves the older plan and nothing else.
class PlanSave {
 public:
  PlanSave(std::string path, const PlanText& text);
  PlanSave(const PlanSave&) = delete;
  PlanSave& operator=(const PlanSave&) = delete;
  ~PlanSave();

  // Goes on as far as it can: the pause before the next step, or nothing
  // once the save is over.
  std::optional<std::chrono::milliseconds> step();
  // Once over: whether the whole text was saved.
  bool saved() const { return saved_; }

 private:
  struct Progress;  // what the system's steps carry from one to the next
  std::string path_;
  const PlanText& text_;
  std::unique_ptr<Progress> progress_;
  bool saved_ = false;
};

// A write past the process's file-size limit then fails like any other
// failed write, instead of ending the process.
void ignoreFileSizeSignal();

}  // namespace plans
