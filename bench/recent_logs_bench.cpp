// The log file command that answers the last lines of the current log: 100 lines of a 200 MB log
// must come back in well under 5 ms, and equal to what reading the whole file gives.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "log/recent_log_lines.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kLogBytes = 200ull * 1000 * 1000;

// A log of realistic lines, written once per run into the temporary directory.
const fs::path& big_log() {
  static const fs::path path = [] {
    fs::path file = fs::temp_directory_path() / "murmurpad_recent_logs_bench.log";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::uintmax_t written = 0;
    for (std::uint64_t i = 0; written < kLogBytes; ++i) {
      const std::string line =
          "2026-12-16T03:00:00.123456Z  INFO murmurpad_speech::modules::pipeline: "
          "📝 Result delivered session=" +
          std::to_string(i) + " chars=42\n";
      out << line;
      written += line.size();
    }
    return file;
  }();
  return path;
}

// What reading the whole file and keeping its last 100 lines answers.
std::string whole_file_tail(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.ends_with('\n')) text.pop_back();
  std::size_t start = text.size();
  for (int lines = 0; lines < 100 && start != std::string::npos && start > 0; ++lines) {
    start = text.rfind('\n', start - 1);
  }
  return start == std::string::npos ? text : text.substr(start + 1);
}

void BM_LastHundredLinesOf200MB(benchmark::State& state) {
  const fs::path& path = big_log();
  const std::string expected = whole_file_tail(path);
  for (auto _ : state) {
    auto tail = murmurpad::log::read_last_lines(path, 100);
    if (!tail || *tail != expected) {
      state.SkipWithError("the tail differs from reading the whole file");
      break;
    }
    benchmark::DoNotOptimize(tail);
  }
}
BENCHMARK(BM_LastHundredLinesOf200MB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::error_code ignored;
  fs::remove(big_log(), ignored);
  return 0;
}
