// The statistics update after a delivered dictation on mixed text (Latin words, Han characters,
// accented letters, spaces): the time per byte must stay flat from 10 kB to 1,000,000 bytes, so
// counting and the language guess stay linear in the text. The file is written to a private
// directory on every update, as in use.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/app_state.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/single_dir_host.hpp"
#include "support/temp_home.hpp"
#include "telemetry/stats_update.hpp"

namespace murmurpad::telemetry {
namespace {

class QuietLog : public log::Sink {
 public:
  void write(const log::Record&) override {}
};

std::string mixed_text(std::size_t bytes) {
  static const std::string piece = "Hello wörld, 这是中文 text café ";
  std::string text;
  while (text.size() + piece.size() <= bytes) text += piece;
  while (text.size() < bytes) text += 'a';
  return text;
}

void BM_UpdateStats(benchmark::State& state) {
  log::set_sink(std::make_shared<QuietLog>());
  runtime::Runtime runtime({.worker_threads = 1, .blocking_threads = 1});
  testing::TempDir dir;
  auto store = make_user_stats_store();
  (void)runtime::block_on(
      runtime.executor(),
      store->set_user_stats_directory(std::make_shared<testing::SingleDirHost>(dir.path()),
                                      core::create_app_state(store)));
  const std::string text = mixed_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto done = runtime::block_on(runtime.executor(), update_stats(*store, text, 30, "auto"));
    benchmark::DoNotOptimize(done);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  log::set_sink(nullptr);
}
BENCHMARK(BM_UpdateStats)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurpad::telemetry

BENCHMARK_MAIN();
