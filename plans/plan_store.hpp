#pragma once
// The state that every plan connection shares: which plan directory plans go
// to, and the last menu a save connection sent. The move to "normal-diets"
// is one-way for the life of the process.

#include <mutex>
#include <string>

#include "plans/plan_messages.hpp"

namespace plans {

inline constexpr const char* varietyDiets = "variety-diets";
inline constexpr const char* normalDiets = "normal-diets";

class PlanStore {
 public:
  // A given Menu replaces the last one; a menu message without one leaves it.
  void mergeMenu(const DecodedMenu& decoded);

  // Runs the check (a last menu of exactly "n" moves plans to "normal-diets")
  // and gives the plan directory that the check left.
  std::string currentPlanDirectory();

 private:
  // Held for one assignment or one check-and-copy, never across I/O.
  std::mutex stateLock;
  std::string fileNameTest = varietyDiets;
  // All the check ever asks of the last menu: whether it was exactly "n". So
  // a menu's text, however long, is neither copied under the lock nor kept.
  bool lastMenuIsN = false;
};

// The process's one store.
PlanStore& planStore();

}  // namespace plans
