#pragma once
// What the plan-file tests of both systems share: files read and written
// whole, plans built from lines, and saves racing a reader.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plans/backoff.hpp"
#include "plans/plan_file.hpp"
#include "plans/plan_reader.hpp"
#include "plans/plan_writer.hpp"

namespace plan_file_checks {

namespace fs = std::filesystem;
using plans::LineList;

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A save run to its end on the test's thread, its pauses slept through.
inline bool savePlan(const std::string& path, const plans::PlanText& text) {
  plans::PlanSave save(path, text);
  while (std::optional<std::chrono::milliseconds> pause = save.step()) std::this_thread::sleep_for(*pause);
  return save.saved();
}

// A plan opened as a load opens it: tried again while a handle holds it for
// now (on Windows, a save replacing it).
inline std::optional<plans::PlanFile> openPlanAsLoad(const std::string& path) {
  plans::Backoff pauses = plans::shortBackoff();
  for (;;) {
    bool held = false;
    std::optional<plans::PlanFile> file = plans::openPlanFile(path, held);
    std::optional<std::chrono::milliseconds> pause = held ? pauses.next() : std::nullopt;
    if (file || !pause) return file;
    std::this_thread::sleep_for(*pause);
  }
}

inline plans::PlanText planOf(const LineList& lines) {
  plans::PlanText text;
  for (const std::string& line : lines) text.addLine(line);
  return text;
}

inline const plans::PlanText fiveHeaders = planOf({"breakfast", "morning", "lunch", "afternoon", "dinner"});
inline const std::string fiveHeadersText = "breakfast\nmorning\nlunch\nafternoon\ndinner\n";
inline const LineList longerLines = {"breakfast", "apple:150.00", "oats:40.00", "morning", "lunch",
                                     "afternoon", "dinner", "soup:300.00"};
inline const plans::PlanText longerPlan = planOf(longerLines);

// How the savers and the reader of saveTwoPlansWhileLoading meet.
enum class Overlap {
  // Each on its own: where a replace is one step, a load sees either plan.
  free,
  // A save alone, loads together, as the server's queue of one plan path
  // runs them: where an open reader would keep a save from replacing the plan
  // (Windows without replace by handle), it then never has to.
  turns,
};

// Two savers write two different plans under one name, `savesEach` times
// each, while a reader loads it again and again: every load is one of the two
// plans, whole.
inline void saveTwoPlansWhileLoading(const std::string& planPath, int savesEach, Overlap overlap) {
  const LineList aLines(300, std::string(40, 'a'));
  const LineList bLines(10, std::string(7, 'b'));
  const plans::PlanText a = planOf(aLines);
  const plans::PlanText b = planOf(bLines);
  ASSERT_TRUE(savePlan(planPath, a));
  std::shared_mutex path;
  const bool turns = overlap == Overlap::turns;
  std::atomic<bool> running = true;
  std::vector<std::thread> savers;
  for (const plans::PlanText* plan : {&a, &b}) {
    savers.emplace_back([&, plan] {
      for (int i = 0; i < savesEach; ++i) {
        std::unique_lock alone(path, std::defer_lock);
        if (turns) alone.lock();
        savePlan(planPath, *plan);
      }
    });
  }
  std::thread loader([&] {
    while (running) {
      std::shared_lock together(path, std::defer_lock);
      if (turns) together.lock();
      std::optional<plans::PlanFile> file = openPlanAsLoad(planPath);
      ASSERT_TRUE(file);
      LineList lines = plans::readPlanLines(*file);
      EXPECT_TRUE(lines == aLines || lines == bLines) << lines.size() << " lines";
    }
  });
  for (auto& saver : savers) saver.join();
  running = false;
  loader.join();
}

}  // namespace plan_file_checks
