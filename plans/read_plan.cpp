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

}  // namespace

PlanRead readPlan(const std::string& path, std::size_t room) {
  PlanRead read;
  std::optional<PlanFile> file = openPlanFile(path, read.held);
  if (!file) return read;
  const std::size_t limit = std::min(room, PlanText::maxBytes);
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(file->size(), PlanText::maxBytes));
  if (wanted > limit) {
    read.wantsRoom = wanted;
    return read;
  }
  // The lines take no more than the bytes they came from, and one "\n" at
  // the end of a file that has none.
  read.lines.reserve(wanted + 1);
  Bounded bounded(*file, limit);
  JoinedLines lines(read.lines);
  readPlanLines(bounded, lines);
  file->close();
  return read;
}

}  // namespace plans
