// Redaction of the audio payload in the logged Mistral chat request of a 25 MB recording (the
// largest file Mistral accepts): the pretty request JSON carries about 33 MB of Base64. The log
// copy must be made in well under 0.1 s, in time linear in the request, and must still find
// the payload ("matched" is the share of runs in which the pattern matched: the output is short
// and keeps the instruction after the audio, which the fallback cut would drop).
#include <benchmark/benchmark.h>

#include <string>

#include "json/writer.hpp"
#include "providers/audio_file.hpp"
#include "providers/audio_redaction.hpp"
#include "providers/chat_completion.hpp"

namespace murmurpad::providers {
namespace {

constexpr std::string_view kInstruction = "Please transcribe this audio accurately.";

std::string chat_request_text(std::size_t recording_bytes) {
  std::string recording(recording_bytes, '\0');
  for (std::size_t i = 0; i < recording.size(); ++i) {
    recording[i] = static_cast<char>((i * 2654435761U) >> 13);
  }
  ChatCompletionRequest request;
  request.model = "voxtral-small-latest";
  std::vector<ChatContentPart> parts;
  parts.emplace_back(ChatInputAudioPart{"data:audio/wav;base64," + base64_encode(recording)});
  parts.emplace_back(ChatTextPart{std::string(kInstruction)});
  request.messages.push_back(ChatMessage{"user", std::move(parts)});
  request.temperature = 0.1F;
  return json::to_pretty(chat_completion_json(request));
}

void BM_RedactAudioDataUrl(benchmark::State& state) {
  const std::string text = chat_request_text(static_cast<std::size_t>(state.range(0)) << 20);
  std::size_t matched = 0;
  for (auto _ : state) {
    const std::string redacted = redact_audio_data_url(text);
    matched += redacted.size() < 1024 && redacted.find(kInstruction) != std::string::npos ? 1 : 0;
    benchmark::DoNotOptimize(redacted.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["matched"] =
      benchmark::Counter(static_cast<double>(matched) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RedactAudioDataUrl)->Arg(1)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurpad::providers

BENCHMARK_MAIN();
