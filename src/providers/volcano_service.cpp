/*
 * Connects the provider interface to the batch client: stored settings become credentials, and
 * credentials plus a recording become one retried client call. The key test and dictation both
 * hand their input to that call, so the test goes through the code that real recordings use.
 * Credentials arrive as a variant, and both refuse anything but the App ID and token pair before
 * other work starts. The timed service only answers with a fixed failure.
 */
#include "providers/volcano_service.hpp"

#include <array>

#include "core/volcano_credentials.hpp"
#include "providers/provider_api_key.hpp"
#include "providers/service_hooks.hpp"
#include "providers/test_recording_file.hpp"
#include "providers/volcano_client.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::string_view kWrongVolcanoCredentials = "Invalid credentials type for VolcanoEngine";
constexpr std::string_view kValid = "VolcanoEngine API credentials are valid";

// The service read the silent recording and found no speech in it: the credentials work.
bool shows_silence(std::string_view error) {
  // The client reports a failure as one text, so this is a case-sensitive substring search and a
  // single marker anywhere is enough. If the client words its silence errors differently, the key
  // test starts to reject working credentials.
  constexpr std::array<std::string_view, 4> kMarkers = {
      "20000003", "no valid speech", "音频中未检测到有效语音", "Normal silence audio"};
  for (std::string_view marker : kMarkers) {
    if (error.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

core::VolcanoEngineCredentials volcano_credentials(const AppIdAndTokenCredentials& held) {
  return core::VolcanoEngineCredentials{held.app_id, held.token};
}

}  // namespace

Async<ProviderCredentials> VolcanoEngineService::get_api_key(core::AppState state) const {
  auto stored = resolve_provider_api_key(state, core::ApiProvider::VolcanoEngine);
  if (!stored) {
    co_return fail("Unable to get VolcanoEngine API key: " + stored.error() +
                   ". Please configure VolcanoEngine App ID and Token in settings");
  }
  auto parsed = core::parse_volcano_engine_credentials(*stored);
  if (!parsed) {
    co_return fail("VolcanoEngine credentials format error: " + parsed.error() +
                   ". Please ensure correct JSON format");
  }
  co_return ProviderCredentials(
      AppIdAndTokenCredentials{std::move(parsed->app_id), std::move(parsed->token)});
}

Async<std::string> VolcanoEngineService::test_connection(ProviderCredentials credentials) const {
  // The pointer leads into the by-value parameter, which lives in the coroutine frame, so it stays
  // valid across the co_await below.
  const auto* held = std::get_if<AppIdAndTokenCredentials>(&credentials);
  if (held == nullptr) co_return fail(std::string(kWrongVolcanoCredentials));
  if (unicode::trim(held->app_id).empty()) co_return fail("app_id cannot be empty");
  if (unicode::trim(held->token).empty()) co_return fail("token cannot be empty");
  // The file object stays in this frame until the client has finished; the client is given its
  // path.
  auto file = TestRecordingFile::create("volcanoengine");
  if (!file) co_return fail(std::move(file.error()));
  // Model and language are fixed and the vocabulary is empty, so the user's own options have no
  // influence on the key test.
  VolcanoTranscribeInput input(file->path(), volcano_credentials(*held), "bigmodel", "zh-CN", "",
                               false);
  auto result = co_await volcano_transcribe_with_retry(std::move(input), services_clock());
  if (result || shows_silence(result.error())) co_return std::string(kValid);
  co_return fail("Invalid VolcanoEngine API credentials: " + result.error());
}

Async<std::string> VolcanoEngineService::transcribe(std::string audio_path,
                                                    ProviderCredentials credentials,
                                                    TranscriptionOptions options) const {
  const auto* held = std::get_if<AppIdAndTokenCredentials>(&credentials);
  if (held == nullptr) co_return fail(std::string(kWrongVolcanoCredentials));
  VolcanoTranscribeInput input(std::move(audio_path), volcano_credentials(*held),
                               std::move(options.model), std::move(options.language),
                               std::move(options.vocabulary), true);
  // Dictation ties the request to the caller's cancel scope; the key test leaves this field as
  // constructed.
  input.cancel_scope = options.cancel_scope;
  co_return co_await volcano_transcribe_with_retry(std::move(input), services_clock());
}

Async<std::string> VolcanoEngineTimedService::transcribe(std::string, ProviderCredentials,
                                                         TranscriptionOptions) const {
  co_return fail("VolcanoEngine transcription not yet implemented in murmurpad-speech-services");
}

}  // namespace murmurpad::providers
