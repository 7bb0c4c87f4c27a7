#pragma once
// Plan files on disk. A load reads the plan file itself; a save writes a
// temporary file beside it and renames that over the plan only once the
// whole text is written, so a failed or interrupted save leaves the older
// plan as it was, and a load sees either the old plan or the new one whole.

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
  explicit PlanFile(PlanFileHandle handle) : handle_(handle) {}
  PlanFile(PlanFile&& other) noexcept;
  PlanFile& operator=(PlanFile&&) = delete;
  ~PlanFile();

  ByteCount read(std::span<char> into) override;
  void close();

 private:
  std::optional<PlanFileHandle> handle_;
};

// An existing file, read-only and not inherited by child processes. A
// directory at the path opens but reads no lines.
std::optional<PlanFile> openPlanFile(const std::string& path);

// A plan being saved. Its bytes go to a new temporary file in the plan's
// directory; commit() puts it in the plan's place. Dropped without a commit,
// the temporary file is removed and the plan path is left untouched.
class NewPlanFile final : public ByteSink {
 public:
  NewPlanFile(PlanFileHandle handle, std::string temporaryPath, std::string planPath)
      : handle_(handle), temporaryPath_(std::move(temporaryPath)), planPath_(std::move(planPath)) {}
  NewPlanFile(NewPlanFile&& other) noexcept;
  NewPlanFile& operator=(NewPlanFile&&) = delete;
  ~NewPlanFile();

  ByteCount write(std::string_view bytes) override;
  // Makes the text durable, closes the file and renames it over the plan path.
  std::error_code commit();

  const std::string& temporaryPath() const { return temporaryPath_; }

 private:
  void discard();

  std::optional<PlanFileHandle> handle_;
  std::string temporaryPath_;  // empty once renamed or removed
  std::string planPath_;
};

// Fails, writing nothing, when the plan directory is missing, the path is a
// directory, or an existing file there may not be opened for writing. A new
// plan gets mode 0755 less the umask; a replaced one keeps its mode.
std::optional<NewPlanFile> createPlanFile(const std::string& path);

// createPlanFile, writePlanText and commit: the plan at `path` becomes
// `text`, or stays as it was. True when it was replaced.
bool savePlan(const std::string& path, const PlanText& text);

}  // namespace plans
