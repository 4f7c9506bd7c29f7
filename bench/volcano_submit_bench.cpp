// The memory a Volcano Engine submit holds: a 100 MB recording is read, Base64-encoded and put
// into the JSON body. The counter "peak_copies" is the largest amount of live heap during the
// preparation, in units of the file size; the service's design allows three (file, Base64,
// body).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

#include "providers/volcano_client.hpp"

namespace {

std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};

void note_allocation(void* block) {
  if (block == nullptr) return;
  const auto now = live_bytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(block))) +
                   static_cast<std::int64_t>(malloc_usable_size(block));
  auto peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  note_allocation(block);
  return block;
}

void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)));
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  operator delete(block);
}

namespace {

constexpr std::size_t kFileBytes = 100u * 1024u * 1024u;

void BM_VolcanoSubmitBody100MB(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "volcano_submit_bench.wav";
  {
    std::ofstream out(path, std::ios::binary);
    const std::string block(1024 * 1024, '\x5a');
    for (std::size_t i = 0; i < kFileBytes / block.size(); ++i) out << block;
  }
  const murmurpad::providers::VolcanoTranscribeInput input(
      path.string(), {"12345", "token"}, "bigmodel", "zh-CN", "alpha\nbeta", true);
  double copies = 0;
  for (auto _ : state) {
    const auto before = live_bytes.load();
    peak_bytes.store(before);
    auto body = murmurpad::providers::volcano_submit_body(input);
    benchmark::DoNotOptimize(body);
    copies = static_cast<double>(peak_bytes.load() - before) / static_cast<double>(kFileBytes);
    if (!body) state.SkipWithError(body.error().c_str());
  }
  state.counters["peak_copies"] = copies;
  std::filesystem::remove(path);
}

BENCHMARK(BM_VolcanoSubmitBody100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
