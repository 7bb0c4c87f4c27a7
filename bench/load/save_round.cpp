#include "bench/load/save_round.hpp"

#include <cstdio>

#include "bench/load/wire.hpp"

namespace loadgen {
namespace {

constexpr const char* meals[] = {"breakfast", "morning", "lunch", "afternoon", "dinner"};
constexpr int itemsPerMeal = 4;

// Quarters, so every weight is exact in single precision and its weight text
// needs no rounding.
std::string weight(std::uint64_t round, int meal, int item) {
  unsigned quarters = static_cast<unsigned>((round * 7 + meal * 13 + item * 29) % 4000);
  char text[32];
  std::snprintf(text, sizeof text, "%u.%02u", quarters / 4, quarters % 4 * 25);
  return text;
}

std::string itemKey(std::uint64_t round, int meal, int item) {
  std::string key = "r";
  key.append(std::to_string(round)).append("-").append(meals[meal]).append("-food").append(std::to_string(item));
  return key;
}

}  // namespace

std::string pingPayload(std::uint64_t round) { return "round " + std::to_string(round); }

std::string saveRoundFrames(const std::string& name, std::uint64_t round) {
  std::string frames;
  appendClientFrame(frames, opText, R"({"Menu":"v"})");
  appendClientFrame(frames, opText, R"({"Greeting":")" + name + R"("})");
  for (int meal = 0; meal < 5; ++meal) {
    std::string list = "[";
    for (int item = 0; item < itemsPerMeal; ++item) {
      if (item) list += ",";
      list += R"({"ItemKey":")" + itemKey(round, meal, item) + R"(","GmWt_1":)" + weight(round, meal, item) + "}";
    }
    list += "]";
    appendClientFrame(frames, opText, list);
  }
  appendClientFrame(frames, opPing, pingPayload(round));
  return frames;
}

std::string savedPlanText(std::uint64_t round) {
  std::string text;
  for (int meal = 0; meal < 5; ++meal) {
    text.append(meals[meal]).append("\n");
    for (int item = 0; item < itemsPerMeal; ++item)
      text.append(itemKey(round, meal, item)).append(":").append(weight(round, meal, item)).append("\n");
  }
  return text;
}

}  // namespace loadgen
