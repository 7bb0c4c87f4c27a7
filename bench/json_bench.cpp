// Decoding speed of meal lists, next to RapidJSON building a document from the
// same bytes with UTF-8 validation on.

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <string>

#include "plans/plan_messages.hpp"

namespace {

// Item keys and weights as the front end sends them, some keys non-ASCII.
std::string mealList(std::size_t atLeastBytes) {
  static const char* const keys[] = {"01001 Butter, salted", "09003 Apples, raw, with skin",
                                     "Crème fraîche", "20044 Rice, white, long-grain",
                                     "Müsli \\\"crunchy\\\"", "11529 Tomatoes, red, ripe"};
  static const char* const weights[] = {"150", "2.5", "12.345", "0.125", "99.995", "1e2"};
  std::string text = "[";
  for (std::size_t k = 0; text.size() < atLeastBytes; ++k) {
    if (k != 0) text += ',';
    text += "{\"ItemKey\":\"";
    text += keys[k % 6];
    text += "\",\"GmWt_1\":";
    text += weights[k % 6];
    text += '}';
  }
  text += ']';
  return text;
}

const std::string& typicalMessage() {
  static const std::string text = mealList(2 * 1024);
  return text;
}

const std::string& mebibyteMessage() {
  static const std::string text = mealList(1 << 20);
  return text;
}

void decodeWith(benchmark::State& state, const std::string& payload) {
  for (auto _ : state) {
    plans::DecodedMealList decoded = plans::decodeMealList(payload);
    if (decoded.status != plans::DecodeStatus::ok) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}

void rapidJsonWith(benchmark::State& state, const std::string& payload) {
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse<rapidjson::kParseValidateEncodingFlag>(payload.data(), payload.size());
    if (document.HasParseError()) state.SkipWithError("RapidJSON rejected the input");
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}

void DecodeMealListTypical(benchmark::State& state) { decodeWith(state, typicalMessage()); }
void RapidJsonTypical(benchmark::State& state) { rapidJsonWith(state, typicalMessage()); }
void DecodeMealList1MiB(benchmark::State& state) { decodeWith(state, mebibyteMessage()); }
void RapidJson1MiB(benchmark::State& state) { rapidJsonWith(state, mebibyteMessage()); }

BENCHMARK(DecodeMealListTypical);
BENCHMARK(RapidJsonTypical);
BENCHMARK(DecodeMealList1MiB);
BENCHMARK(RapidJson1MiB);

}  // namespace
