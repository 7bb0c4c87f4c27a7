#include "plans/read_plan.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include "plans/plan_file.hpp"
#include "plans/plan_reader.hpp"
#include "plans/plan_text.hpp"

namespace plans {
namespace {

// A file that ends after `limit` bytes.
class Bounded final : public ByteSource {
 public:
  Bounded(ByteSource& file, std::size_t limit) : file_(file), left_(limit) {}
  ByteCount read(std::span<char> into) override {
    if (left_ == 0) return {0, {}};
    ByteCount got = file_.read(into.first(std::min(into.size(), left_)));
    left_ -= got.bytes;
    return got;
  }

 private:
  ByteSource& file_;
  std::size_t left_;
};

class JoinedLines final : public LineSink {
 public:
  explicit JoinedLines(std::string& text) : text_(text) {}
  void line(std::string_view line) override {
    text_ += line;
    text_ += '\n';
  }

 private:
  std::string& text_;
};

// The lines of an open plan, read up to `end` bytes at most (`room` when no
// end is given).
PlanRead readOpenPlan(PlanFile& file, std::size_t room, std::optional<std::size_t> end) {
  PlanRead read;
  const std::size_t limit = std::min(room, PlanText::maxBytes);
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), PlanText::maxBytes));
  if (wanted > limit) {
    read.wantsRoom = wanted;
    return read;
  }
  // The lines take no more than the bytes they came from, and one "\n" at
  // the end of a file that has none.
  read.lines.reserve(wanted + 1);
  Bounded bounded(file, end ? std::min(*end, limit) : limit);
  JoinedLines lines(read.lines);
  readPlanLines(bounded, lines);
  file.close();
  return read;
}

}  // namespace

PlanRead readPlan(const std::string& path, std::size_t room) {
  bool held = false;
  std::optional<PlanFile> file = openPlanFile(path, held);
  if (!file) {
    PlanRead none;
    none.held = held;
    return none;
  }
  return readOpenPlan(*file, room, std::nullopt);
}

// To the length the open found, so that no further read is needed to find
// the end.
std::optional<PlanRead> readCachedPlan(const std::string& path, std::size_t room) {
  bool wouldWait = false;
  std::optional<PlanFile> file = openCachedPlanFile(path, wouldWait);
  if (!file) {
    if (wouldWait) return std::nullopt;
    return PlanRead{};
  }
  if (file->size() > cachedReadBytes) return std::nullopt;
  PlanRead read = readOpenPlan(*file, room, static_cast<std::size_t>(file->size()));
  if (file->wouldWait()) return std::nullopt;
  return read;
}

}  // namespace plans
