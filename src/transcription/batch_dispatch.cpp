/*
 * Sends one recording to the transcription service that its provider identifier selects and
 * returns the text. The dispatch coroutine stores the audio on disk, or keeps it in memory when
 * the disk refuses, then turns away an empty key before prepare_route translates the request into
 * a Route. For Qwen, a probe then replaces the route's credentials. The Route's flags decide which
 * of language, vocabulary, temperature and target go out, which keeps provider differences out of
 * the sending code. A step that fails ends the dispatch with its error before the next one starts.
 */
#include "transcription/batch_dispatch.hpp"

#include <filesystem>
#include <optional>

#include "audio/recorded_audio.hpp"
#include "core/api_provider.hpp"
#include "core/volcano_credentials.hpp"
#include "log/log.hpp"
#include "providers/audio_file.hpp"
#include "providers/dashscope_endpoints.hpp"
#include "providers/post_processing.hpp"
#include "providers/qwen_service.hpp"
#include "providers/transcription_service.hpp"
#include "transcription/log_targets.hpp"
#include "unicode/text.hpp"

namespace murmurpad::transcription {
namespace {

namespace fs = std::filesystem;

// Removes the file when the dispatch ends, on every path, also when the coroutine is dropped.
class TempFile {
 public:
  explicit TempFile(fs::path path) : path_(std::move(path)) {}
  // A copy would hold the same path, and whichever object died first would delete the file under
  // the other. With copying declared away there is no move either, so the dispatch builds the
  // object in place inside an optional.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string text() const { return path_.string(); }

 private:
  fs::path path_;
};

// The service request of one row: which service, what credentials and what options.
struct Route {
  core::ApiProvider provider = core::ApiProvider::Groq;
  providers::ProviderCredentials credentials;
  std::string model;
  // Governs the vocabulary as well as the language. These defaults suit a service that takes a
  // language and a target but no temperature; a branch of prepare_route changes only what differs.
  bool send_language = true;
  bool send_temperature = false;
  bool send_target = true;
  bool native_translation = false;
};

// Starts from the request's own model and key, then lets the matching branch override them.
// Identifiers are compared exactly, and an unknown one fails, so the Groq default in Route never
// stands in for a provider that was not recognised.
Result<Route> prepare_route(const TranscriptionRequest& request) {
  const std::string& id = request.provider_id;
  Route route;
  route.model = request.model;
  route.credentials = providers::ApiKeyCredentials{request.api_key};
  if (id == "groq") {
    route.provider = core::ApiProvider::Groq;
    route.send_temperature = true;
  } else if (id == "mistral") {
    route.provider = core::ApiProvider::Mistral;
    route.send_temperature = true;
    route.send_target = false;
  } else if (id == "local") {
    route.provider = core::ApiProvider::Local;
    // Replaces the key set above, which may be empty here: the dispatch exempts the local provider
    // from its key check.
    route.credentials = providers::NoCredentials{};
  } else if (id == "qwen") {
    route.provider = core::ApiProvider::Qwen;
    const std::string normalized = providers::normalize_qwen_model(request.model);
    // A prefix test, so suffixed realtime names are mapped too: a normalized
    // "Qwen3-ASR-Flash-Realtime-x" becomes "qwen3-asr-flash". Lower-casing serves the test only; a
    // name that does not match keeps the normalized spelling.
    if (unicode::ascii_lower(unicode::trim(normalized)).starts_with("qwen3-asr-flash-realtime")) {
      log::info(kSystemTarget, "[TRANSCRIPTION SYSTEM][Qwen] Mapping realtime model '" +
                                   request.model +
                                   "' to batch model 'qwen3-asr-flash' for HTTP transcription");
      route.model = "qwen3-asr-flash";
    } else {
      route.model = normalized;
    }
  } else if (id == "soniox") {
    route.provider = core::ApiProvider::Soniox;
    // Unlike the Qwen test this compares the whole name: " Realtime " becomes "async", while
    // "realtime-x" passes through unchanged.
    if (unicode::ascii_lower(unicode::trim(request.model)) == "realtime") {
      log::info(kSystemTarget, "[TRANSCRIPTION SYSTEM][Soniox] Mapping realtime model '" +
                                   request.model +
                                   "' to batch model 'async' for HTTP transcription");
      route.model = "async";
    }
    // Must follow the mapping above, because support is asked for the model really sent: "async"
    // and not "realtime". Without a target the flag stays false.
    if (request.target_language) {
      route.native_translation =
          providers::transcription_service(route.provider)
              .supports_native_translation(route.model, *request.target_language);
    }
  } else if (id == "assemblyai") {
    route.provider = core::ApiProvider::AssemblyAI;
    if (request.model == "universal") route.model = "best";
    route.send_language = false;
    route.send_target = false;
  } else if (id == "elevenlabs") {
    log::info(kSystemTarget, "Routing to ElevenLabs API");
    route.provider = core::ApiProvider::ElevenLabs;
    route.model = map_elevenlabs_batch_model(request.model);
    route.send_temperature = true;
    route.send_target = false;
  } else if (id == "volcanoengine") {
    route.provider = core::ApiProvider::VolcanoEngine;
    // The single key field carries JSON with two values for this provider, so it is unpacked
    // before any request is made and a malformed one ends the dispatch with the parser's message.
    Result<core::VolcanoEngineCredentials> parsed =
        core::parse_volcano_engine_credentials(request.api_key);
    if (!parsed) {
      log::error(kSystemTarget, "[TRANSCRIPTION SYSTEM] Failed to parse Volcengine credentials: " +
                                    parsed.error());
      log::error(kSystemTarget, "[TRANSCRIPTION SYSTEM] API key length: " +
                                    std::to_string(request.api_key.size()) + " chars");
      return fail("Invalid Volcengine credentials format: " + parsed.error() +
                  ". Please ensure the API key is in JSON format with 'app_id' and 'token' "
                  "fields.");
    }
    route.credentials = providers::AppIdAndTokenCredentials{parsed->app_id, parsed->token};
    route.send_temperature = true;
    route.send_target = false;
  } else {
    log::error(kSystemTarget, "[TRANSCRIPTION SYSTEM] 未知的provider: " + id);
    return fail("Unknown provider: " + id);
  }
  return route;
}

// The key is valid in one DashScope region only: the probe finds it, and the request goes there.
boost::asio::awaitable<Result<>> resolve_qwen_region(Route& route, std::string api_key) {
  // The route is a reference into the awaiting dispatch's frame, which stays alive while this
  // coroutine runs. The key is an own copy, needed intact for the probe and moved into the
  // credentials only afterwards.
  Result<providers::DashScopeEndpoint> endpoint =
      co_await providers::validate_qwen_api_key(api_key, std::nullopt);
  if (!endpoint) co_return fail(std::move(endpoint.error()));
  log::info(kSystemTarget, "[TRANSCRIPTION SYSTEM] Qwen endpoint resolved to " +
                               providers::dashscope_region_label(endpoint->is_international));
  route.credentials =
      providers::ApiKeyWithBaseUrlCredentials{std::move(api_key), std::move(endpoint->base_url)};
  co_return Result<>();
}

}  // namespace

std::string map_elevenlabs_batch_model(std::string_view model) {
  const std::string_view trimmed = unicode::trim(model);
  if (trimmed.empty()) return "scribe_v1";
  // Lower-casing comes before the comparison, so " Scribe_V2_Realtime " gives "scribe_v2" and "
  // Scribe_V1 " gives "scribe_v1". A name of blanks alone has already been treated as empty.
  const std::string lowered = unicode::ascii_lower(trimmed);
  if (lowered == "scribe_v2_realtime") {
    log::info(kSystemTarget, "[ElevenLabs] Mapping realtime-only model '" + std::string(trimmed) +
                                 "' to batch model 'scribe_v2' for HTTP transcription");
    return "scribe_v2";
  }
  return lowered;
}

boost::asio::awaitable<Result<BatchTranscriptionResult>> dispatch_batch_transcription(
    std::string audio, TranscriptionRequest request, core::CancelScope cancel_scope) {
  // A disk that refuses the file, not the audio: the request is sent from memory, and a file
  // written in part is removed.
  std::optional<TempFile> file;
  // The owner declared above lives in the coroutine frame, so the file outlasts each co_await
  // below, including the request that reads it.
  Result<fs::path> path = audio::create_temp_wav_file();
  if (path) {
    // Ownership is taken before the write, so a write that stops halfway still has an owner to
    // remove the file.
    file.emplace(std::move(*path));
    Result<> written = audio::write_temp_wav_file(file->path(), audio);
    if (written) {
      // Swapping with an empty string releases the buffer, which clear() need not do, so the
      // recording does not occupy memory for the length of the request.
      std::string().swap(audio);
    } else {
      log::warn(kSystemTarget, "⚠️ Failed to write audio data: " + written.error() +
                                   "; sending the audio from memory");
      // Deletes the partial file and leaves the optional empty, which is what selects the
      // in-memory path below.
      file.reset();
    }
  } else {
    log::warn(kSystemTarget, "⚠️ Failed to create temp file: " + path.error() +
                                 "; sending the audio from memory");
  }
  std::optional<providers::HeldAudio> held;
  // The audio is still whole here, since it is released only after a successful write. The holder
  // must stay in this frame until the request ends, as the service gets only its path.
  if (!file) held.emplace(std::move(audio));
  const std::string audio_path = file ? file->text() : held->path();

  const std::optional<core::ApiProvider> parsed = core::parse_api_provider(request.provider_id);
  // An empty optional differs from Local, so an identifier that does not parse needs a key as
  // well. Without one it gets this error; with one it goes on to prepare_route.
  if (parsed != core::ApiProvider::Local && request.api_key.empty()) {
    std::string text = "❌ [TRANSCRIPTION SYSTEM] API密钥为空！Provider: " + request.provider_id +
                       ", 请在设置中配置API密钥";
    log::error(kSystemTarget, text);
    co_return fail(std::move(text));
  }
  log::info(kSystemTarget, "[TRANSCRIPTION SYSTEM] 使用provider_id: " + request.provider_id);
  Result<Route> route = prepare_route(request);
  if (!route) co_return fail(std::move(route.error()));
  if (route->provider == core::ApiProvider::Qwen) {
    Result<> resolved = co_await resolve_qwen_region(*route, request.api_key);
    if (!resolved) co_return fail(std::move(resolved.error()));
  }

  // A withheld language or vocabulary becomes an empty string and a withheld temperature becomes
  // nullopt. For Mistral with language "en", temperature 0.2 and target "fr", the first two are
  // sent and the target is dropped further down.
  providers::TranscriptionOptions options(
      route->model, route->send_language ? request.language : std::string(),
      route->send_language ? request.vocabulary : std::string(),
      route->send_temperature ? request.temperature : std::nullopt, false);
  options.cancel_scope = std::move(cancel_scope);
  const providers::TranscriptionService& service =
      providers::transcription_service(route->provider);
  std::optional<std::string> target =
      route->send_target ? request.target_language : std::optional<std::string>();
  Result<std::string> text = co_await service.transcribe_request(
      audio_path, route->credentials, std::move(options), std::move(target));
  if (!text) co_return fail(std::move(text.error()));
  // Text that is blank after trimming skips the post-processing and is returned as it came.
  if (route->provider == core::ApiProvider::Groq && !unicode::trim(*text).empty()) {
    *text = providers::post_process_transcript(*text);
  }
  co_return BatchTranscriptionResult{std::move(*text), route->native_translation};
}

}  // namespace murmurpad::transcription
