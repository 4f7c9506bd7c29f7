// The history's hot paths: one dictation stored plus its retention pass over a history of 1,000
// records in 8 weeks must stay under 20 ms; a page of 50 records out of 52 full weeks under 5 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "core/host_dirs.hpp"
#include "history/history_manager.hpp"
#include "history/history_recording.hpp"
#include "history/history_settings.hpp"
#include "history/week_files.hpp"
#include "log/log.hpp"
#include "support/single_dir_host.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::history {
namespace {

// `count` records spread evenly over the `weeks` weeks before now.
std::vector<HistoryRecord> spread(std::size_t count, int weeks) {
  const Timestamp now = to_timestamp(std::chrono::system_clock::now());
  // One hour short of the full weeks, so the oldest record stays inside them: 8 weeks give 1,343
  // hours.
  const auto span = std::chrono::hours(24 * 7 * weeks) - std::chrono::hours(1);
  std::vector<HistoryRecord> records;
  for (std::size_t i = 0; i < count; ++i) {
    HistoryRecord record;
    record.id = "record-" + std::to_string(i);
    // Multiplies before dividing because the arithmetic is in whole hours: with 1,000 records over
    // 1,343 hours, record 3 lies 4,029 / 1,000 = 4 hours after the oldest. Dividing first would
    // give 1 hour a step and leave the newest weeks empty.
    record.timestamp = now - span + span * static_cast<long>(i) / static_cast<long>(count);
    record.text =
        "A dictated sentence of ordinary length, with a few words more. " + std::to_string(i);
    record.original_text = record.text;
    record.model = "whisper-large-v3";
    record.language = "en";
    records.push_back(std::move(record));
  }
  return records;
}

// Returns a copy of the manager; the access taken to reach it ends with this function, so the
// benchmarks do not hold it while they call into the history. A manager must be installed first,
// as the result is dereferenced directly.
HistoryManager installed_manager() {
  Result<HistoryAccess> access = lock_history_manager();
  return *access->manager();
}

// Settings and records are written before the loop, outside the timing, so an iteration costs one
// store call.
void BM_RecordDictationWithRetention(benchmark::State& bench) {
  const HistoryManager manager = installed_manager();
  (void)write_history_settings(manager, HistorySettings{60, 1000, std::nullopt});
  (void)save_history_records(*manager.hosts, spread(1000, 8));
  transcription::HistoryEntry entry;
  entry.text = "One more dictation for the history.";
  entry.duration_ms = 2500;
  entry.language = "en";
  entry.model = "whisper-large-v3";
  entry.provider_id = "groq";
  for (auto _ : bench) {
    Result<> stored = record_transcription_in_history(entry);
    if (!stored) bench.SkipWithError(stored.error().c_str());
  }
}
BENCHMARK(BM_RecordDictationWithRetention)->Unit(benchmark::kMillisecond);

void BM_ListFiftyOfFiftyTwoWeeks(benchmark::State& bench) {
  const HistoryManager manager = installed_manager();
  (void)save_history_records(*manager.hosts, spread(52 * 20, 52));
  for (auto _ : bench) {
    // At 20 records a week, 50 records amount to about two and a half of the 52 weeks.
    Result<std::vector<HistoryRecord>> page = load_recent_history_records(manager, 50);
    // A short page could look fast, so it fails the run instead of yielding a time.
    if (!page || page->size() != 50) bench.SkipWithError("the page is not complete");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ListFiftyOfFiftyTwoWeeks)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurpad::history

int main(int argc, char** argv) {
  murmurpad::testing::TempHome home;
  murmurpad::log::set_filter(*murmurpad::log::Filter::parse("error"));
  // Must precede the run, because both benchmarks fetch the installed manager.
  murmurpad::history::install_history_manager(murmurpad::history::HistoryManager{
      std::make_shared<murmurpad::testing::SingleDirHost>(home.path() / "data"), nullptr});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
