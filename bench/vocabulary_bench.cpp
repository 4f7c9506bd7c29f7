// The tokens an edit inserted, at the largest comparison the learning accepts: 1999 × 1999 middle
// tokens (a 4 M cell table), every third token replaced. Must stay under 50 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "polish/vocabulary_candidates.hpp"

namespace murmurpad::polish {
namespace {

void BM_CollectAddedTokensAtTheCap(benchmark::State& state) {
  constexpr int kTokens = 1999;
  std::string original;
  std::string edited;
  for (int i = 0; i < kTokens; ++i) {
    original += "w" + std::to_string(i) + " ";
    edited += (i % 3 == 0 ? "v" : "w") + std::to_string(i) + " ";
  }
  for (auto _ : state) {
    auto added = collect_added_tokens(original, edited);
    if (added.size() != 667) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(added);
  }
}
BENCHMARK(BM_CollectAddedTokensAtTheCap)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurpad::polish

BENCHMARK_MAIN();
