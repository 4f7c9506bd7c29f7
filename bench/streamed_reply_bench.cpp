// Reading a streamed chat reply: the time per byte stays flat from a 10 KiB to a 1 MiB body,
// whether the network delivers it in 1-byte or in 64 KiB chunks (no re-scanning of buffered
// bytes, no quadratic copies).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "polish/chat_reply_readers.hpp"

namespace murmurpad {
namespace {

// Content events of about 80 bytes each, with multi-byte text and CRLF line ends, then [DONE].
std::string event_stream(std::size_t bytes) {
  const std::string event =
      "data: {\"choices\":[{\"delta\":{\"content\":\"héllo 世界 "
      "\"},\"finish_reason\":null}]}\r\n\r\n";
  std::string body;
  body.reserve(bytes + event.size());
  while (body.size() < bytes) body += event;
  body += "data: [DONE]\r\n\r\n";
  return body;
}

void BM_StreamedReply(benchmark::State& state) {
  const std::string body = event_stream(static_cast<std::size_t>(state.range(0)));
  const auto chunk = static_cast<std::size_t>(state.range(1));
  const runtime::Clock::SteadyTime now{};
  for (auto _ : state) {
    polish::StreamedReplyParser parser(now, {});
    for (std::size_t at = 0; at < body.size(); at += chunk) {
      if (parser.push(std::string_view(body).substr(at, chunk), now)) break;
    }
    benchmark::DoNotOptimize(parser.take());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

BENCHMARK(BM_StreamedReply)
    ->ArgsProduct({{10 << 10, 100 << 10, 1 << 20}, {1, 64, 4 << 10, 64 << 10}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace murmurpad

BENCHMARK_MAIN();
