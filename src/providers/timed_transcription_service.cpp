/*
 * Supplies the shared default behaviour of the timed services and the table that finds a service
 * by provider. The defaults all rest on the provider's own transcribe: the key test runs it on a
 * silent file, and the timed form wraps its plain text in one segment. A provider that needs more
 * overrides the virtual methods. The local provider has an entry too, but its transcribe just
 * fails with a text naming the component that does the work.
 */
#include "providers/timed_transcription_service.hpp"

#include <array>

#include "providers/assemblyai_timed_service.hpp"
#include "providers/elevenlabs_timed_service.hpp"
#include "providers/groq_timed_service.hpp"
#include "providers/mistral_timed_service.hpp"
#include "providers/qwen_service.hpp"
#include "providers/soniox_service.hpp"
#include "providers/test_recording_file.hpp"
#include "providers/volcano_service.hpp"

namespace murmurpad::providers {

namespace {

// Plain, case-sensitive substring search over the error text: a refusal about the audio's content
// suggests that the key itself got through.
bool shows_accepted_key(std::string_view error) {
  for (std::string_view marker : {"no speech", "no valid speech", "422", "400"}) {
    if (error.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

// The local provider's files are transcribed by the local-models component, not here.
class LocalModelTimedService final : public TimedTranscriptionService {
 public:
  core::ApiProvider provider() const override { return core::ApiProvider::Local; }
  Async<std::string> transcribe(std::string, ProviderCredentials,
                                TranscriptionOptions) const override {
    co_return fail("Local model transcription is handled by murmurpad-speech-local-models");
  }
};

}  // namespace

Async<std::string> TimedTranscriptionService::check_credentials(
    ProviderCredentials credentials) const {
  const std::string id(provider_id());
  auto file = TestRecordingFile::create(id);
  // A file that cannot be created is reported as it is, not as an invalid key, since no request
  // was made.
  if (!file) co_return fail(std::move(file.error()));
  TranscriptionOptions options("default", "en", "");
  // file stays in the coroutine frame across the await, so the recording exists until the request
  // has ended.
  auto result = co_await transcribe(file->path(), std::move(credentials), std::move(options));
  if (result) co_return id + " API credentials are valid";
  if (shows_accepted_key(result.error())) {
    co_return id + " API credentials are valid (test audio not processable)";
  }
  co_return fail("Invalid " + id + " API credentials: " + result.error());
}

Async<std::string> TimedTranscriptionService::transcribe_translated_or_plain(
    std::string audio_path, ProviderCredentials credentials, TranscriptionOptions options,
    std::optional<std::string>) const {
  co_return co_await transcribe(std::move(audio_path), std::move(credentials), std::move(options));
}

Async<std::string> TimedTranscriptionService::transcribe_with_native_translation(
    std::string, ProviderCredentials, TranscriptionOptions, std::string) const {
  co_return fail("Native translation not supported for this provider");
}

Async<TimedTranscriptionResult> TimedTranscriptionService::transcribe_timed(
    std::string audio_path, ProviderCredentials credentials, TranscriptionOptions options) const {
  auto text =
      co_await transcribe(std::move(audio_path), std::move(credentials), std::move(options));
  if (!text) co_return fail(std::move(text.error()));
  TimedTranscriptionResult result;
  // The text is copied into the segment before the next line moves it into the result; the other
  // order would leave the segment empty.
  result.segments.push_back(TranscriptionSegment{0.0, 0.0, *text});
  result.text = std::move(*text);
  co_return result;
}

const TimedTranscriptionService& timed_transcription_service(core::ApiProvider provider) {
  // Function-local statics are built once, on the first call, and live until the program exits, so
  // callers may keep the returned reference.
  static const GroqTimedService groq;
  static const QwenTimedService qwen;
  static const MistralTimedService mistral;
  static const AssemblyAITimedService assemblyai;
  static const VolcanoEngineTimedService volcanoengine;
  static const ElevenLabsTimedService elevenlabs;
  static const SonioxTimedService soniox;
  static const LocalModelTimedService local;
  // The entries must stand in the order of core::api_provider_index. An extra entry would not
  // compile, but a missing one would leave a null pointer at the end, so a new provider needs its
  // line here.
  static const std::array<const TimedTranscriptionService*, core::kAllApiProviders.size()> kTable =
      {&groq, &qwen, &mistral, &assemblyai, &volcanoengine, &elevenlabs, &soniox, &local};
  return *kTable[core::api_provider_index(provider)];
}

}  // namespace murmurpad::providers
