// What the plan store and a round's text hold, counted at the allocator: this
// test program replaces operator new and delete to keep the bytes live now
// and the most live at once.

#include <malloc.h>

#ifdef _WIN32
std::size_t malloc_usable_size(void* memory) { return _msize(memory); }
#endif

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "plans/plan_store.hpp"
#include "plans/plan_text.hpp"

namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* counted(std::size_t size) {
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  const std::size_t now = liveBytes += malloc_usable_size(memory);
  std::size_t peak = peakBytes;
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return memory;
}

void uncounted(void* memory) {
  if (memory == nullptr) return;
  liveBytes -= malloc_usable_size(memory);
  std::free(memory);
}

// Bytes allocated and still live, and the most live at once above the start,
// while `work` runs.
struct Footprint {
  std::size_t peak;
  std::size_t kept;
};

template <typename Work>
Footprint footprintOf(Work work) {
  const std::size_t start = liveBytes;
  peakBytes = start;
  work();
  return {peakBytes - start, liveBytes > start ? liveBytes - start : 0};
}

std::string listOfEmptyObjects(std::size_t bytes) {
  std::string list = "[{}";
  while (list.size() + 4 <= bytes) list += ",{}";
  return list + "]";
}

TEST(PlanMemory, MealBlockHoldsNoMoreThanTwiceItsMessage) {
  // The densest plan text per message byte that a list of many items makes.
  const std::string payload = listOfEmptyObjects(1 << 20);
  plans::PlanText text;
  const Footprint footprint = footprintOf([&] {
    EXPECT_EQ(plans::addMealBlock(text, "lunch", payload), plans::DecodeStatus::ok);
  });
  EXPECT_EQ(text.size(), 6 + 6 * ((payload.size() - 1) / 3));  // ":0.00\n" per item
  EXPECT_LE(footprint.peak, 2 * payload.size() + 2 * plans::PlanText::chunkBytes);
}

TEST(PlanMemory, MenuIsNeitherCopiedNorKept) {
  plans::PlanStore store;
  plans::DecodedMenu menu{plans::DecodeStatus::ok, std::string(1 << 20, 'n')};
  const Footprint merged = footprintOf([&] { store.mergeMenu(menu); });
  EXPECT_EQ(merged.peak, 0u);
  EXPECT_EQ(merged.kept, 0u);
  EXPECT_EQ(store.currentPlanDirectory(), plans::varietyDiets);
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* memory) noexcept { uncounted(memory); }
void operator delete[](void* memory) noexcept { uncounted(memory); }
void operator delete(void* memory, std::size_t) noexcept { uncounted(memory); }
void operator delete[](void* memory, std::size_t) noexcept { uncounted(memory); }
