/*
 * Answers the commands that transcribe a media file, with or without timings, and cancel such a
 * run by its task id. Both transcribe commands build a FileRequest and enter
 * run_file_transcription(), which registers the task, awaits transcribe_registered() and
 * unregisters it again. In between, the request is checked, a video's sound is extracted, the key
 * is read and the provider's call is raced against the task's CancelReceiver. A cancel command
 * shares nothing with the running request but the registry entry. Failures travel back as an
 * Ending, so the task is unregistered after them too.
 */
#include "history/file_transcription_commands.hpp"

#include <array>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commands/command_answer.hpp"
#include "commands/command_args.hpp"
#include "commands/command_bodies.hpp"
#include "core/api_provider.hpp"
#include "core/provider_files.hpp"
#include "core/provider_registry.hpp"
#include "core/ui_language.hpp"
#include "core/ui_texts.hpp"
#include "history/file_transcription_registry.hpp"
#include "history/media_tools.hpp"
#include "history/subtitles.hpp"
#include "log/log.hpp"
#include "providers/local_model_service.hpp"
#include "providers/timed_transcription_service.hpp"
#include "runtime/blocking.hpp"
#include "sessions/trace_context.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::history {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using commands::AsyncCommandCall;
using commands::CommandAnswer;

constexpr std::string_view kTarget =
    "murmurpad_speech::modules::commands::file_transcription_commands";
constexpr std::string_view kCancelled = "Transcription cancelled";

// Written in lower case without a dot, the form lower_extension() returns. The list a name stands
// in also picks the route: video files go through audio extraction, audio files are sent as they
// are.
constexpr std::array<std::string_view, 5> kAudioExtensions = {"mp3", "wav", "m4a", "flac", "ogg"};
constexpr std::array<std::string_view, 4> kVideoExtensions = {"mp4", "mov", "m4v", "webm"};

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// The lower-cased text after the last dot of the file name; "" when there is none (a name whose
// only dot leads it has none).
std::string lower_extension(const std::string& path) {
  // Only the file name counts, so a dot in a directory is ignored: "/a.b/Talk.MP3" gives "mp3",
  // while "/a.b/talk", ".mp3" and "talk." all give "".
  const std::string name = fs::path(path).filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  const std::string extension = name.substr(dot + 1);
  // Treated as no extension, which also keeps broken bytes out of the error text that quotes it.
  if (!unicode::is_valid_utf8(extension)) return {};
  return unicode::ascii_lower(extension);
}

// Removes the extracted WAV of a video when the request ends, on every path.
class TemporaryWav {
 public:
  TemporaryWav() = default;
  // Not copyable, since a second owner would remove the file while the first still relies on it.
  TemporaryWav(const TemporaryWav&) = delete;
  TemporaryWav& operator=(const TemporaryWav&) = delete;
  // Without a path there is nothing to remove. That is the case for audio requests, whose file
  // belongs to the user and must not be passed to own().
  ~TemporaryWav() {
    if (path_) remove_temporary(*path_);
  }
  void own(fs::path path) { path_ = std::move(path); }

 private:
  std::optional<fs::path> path_;
};

// One request as the front end sent it, and what the checks found.
struct FileRequest {
  FileRequest(bool timed_value, std::string file_value, std::string model_value,
              std::string task_value)
      : timed(timed_value),
        file_path(std::move(file_value)),
        model_id(std::move(model_value)),
        task_id(std::move(task_value)) {}
  bool timed;
  std::string file_path;
  std::string model_id;
  std::string task_id;
  // This and the three fields below are filled by check_request(); the initial Groq is overwritten
  // before the provider is used.
  core::ApiProvider provider = core::ApiProvider::Groq;
  // The provider as the page spelled it, kept for messages and for finding the key file.
  std::string provider_text;
  std::string model;
  std::string extension;
  // The request's "trace" span, which every line of the request carries.
  log::SpanRef span;
};

// How a request ended: its answer, and for a cancelled one the line logged once its id is gone.
struct Ending {
  explicit Ending(CommandAnswer answer_value, std::string cancelled_value = {})
      : answer(std::move(answer_value)), cancelled_line(std::move(cancelled_value)) {}
  CommandAnswer answer;
  // Empty for every ending but a cancelled one; run_file_transcription() uses that to decide
  // whether to log.
  std::string cancelled_line;
};

Ending failed(std::string text) {
  return Ending(commands::error_answer(std::move(text)));
}

// The checks before any work, in the order the page's messages rely on.
Result<> check_request(FileRequest& request) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Splits at every colon instead of the first, so that extra ones are noticed: "groq:m" gives two
  // parts, "groq" one and "groq:m:x" three, and only the first is accepted.
  for (std::size_t colon; (colon = request.model_id.find(':', start)) != std::string::npos;
       start = colon + 1) {
    parts.push_back(request.model_id.substr(start, colon - start));
  }
  parts.push_back(request.model_id.substr(start));
  if (parts.size() != 2) return fail("Invalid model_id format. Expected 'provider:model'");
  request.provider_text = parts[0];
  request.model = parts[1];
  const std::optional<core::ApiProvider> provider = core::parse_api_provider(request.provider_text);
  if (!provider) return fail("Unknown provider: " + request.provider_text);
  request.provider = *provider;
  // Looked at before the extension, so a missing file is reported as missing even if its format
  // would be refused too.
  if (!is_regular_file(request.file_path)) {
    return fail("File not found or not a regular file: " + request.file_path);
  }
  // A name without an extension gives "", which is in neither list and is refused below.
  request.extension = lower_extension(request.file_path);
  if (!listed(kAudioExtensions, request.extension) &&
      !listed(kVideoExtensions, request.extension)) {
    return fail("Unsupported file format: ." + request.extension);
  }
  return {};
}

// Replaces the first occurrence only; a text without the placeholder comes back unchanged.
std::string replaced(std::string text, std::string_view placeholder, std::string_view value) {
  if (const std::size_t at = text.find(placeholder); at != std::string::npos) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

// The service takes files up to its catalogue size; a larger one is refused before a byte of it
// is read, in the interface language, rather than read whole only for the service to refuse it.
Result<> check_upload_size(const FileRequest& request, const fs::path& audio) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(audio, ec);
  if (ec) return {};  // the provider's own read reports it
  const auto descriptor = core::build_provider_registry().lookup_provider_descriptor(
      std::string(core::api_provider_id(request.provider)));
  // Without a catalogue entry no limit is known, and the upload goes ahead.
  if (!descriptor) return {};
  const std::uintmax_t limit_mb = descriptor->max_file_size_mb();
  // The limit counts decimal megabytes and is itself allowed: with a limit of 25, a file of
  // 25,000,000 bytes passes and one of 25,000,001 does not.
  if (size <= limit_mb * 1'000'000) return {};
  log::warn(kTarget, "File is larger than the provider accepts; not sent",
            {{"size_bytes", std::to_string(size)}, {"limit_mb", std::to_string(limit_mb)}},
            request.span);
  std::string text = core::translate_ui_text("error.file_too_large", core::current_ui_language());
  text = replaced(std::move(text), "{provider}", core::localized_provider_name(request.provider));
  // Rounded up, so the size shown is always above the limit: 25,000,001 bytes read as 26, not as a
  // puzzling 25.
  text = replaced(std::move(text), "{size}", std::to_string((size + 999'999) / 1'000'000));
  return fail(replaced(std::move(text), "{limit}", std::to_string(limit_mb)));
}

std::string_view cancelled_line(const FileRequest& request) {
  if (request.provider == core::ApiProvider::Local) {
    return request.timed ? "Local model timed transcription cancelled"
                         : "Local model transcription cancelled";
  }
  return request.timed ? "API timed transcription cancelled" : "API transcription cancelled";
}

// The page gets the same text for every cancelled request; only the log line tells the provider
// kind and the timed form apart.
Ending cancelled_ending(const FileRequest& request) {
  return Ending(commands::error_answer(std::string(kCancelled)),
                std::string(cancelled_line(request)));
}

// A callable that owns its string, so it can be moved to the blocking pool and run there without
// referring to the waiting coroutine.
struct KeyRead {
  explicit KeyRead(std::string provider_value) : provider(std::move(provider_value)) {}
  // Key files are named by the lower-case provider id ("GROQ" reads "groq_api_key.txt").
  Result<std::string> operator()() const {
    return core::read_provider_api_key(unicode::ascii_lower(provider));
  }
  std::string provider;
};

asio::awaitable<Result<std::string>> read_key(std::string provider_text) {
  // Copies the name, because the error message below still needs it.
  KeyRead job(provider_text);
  // Two results are nested: the outer one fails when the pool could not run the job, the inner one
  // when the key could not be read. Only the inner failure gets the provider's name in front.
  Result<Result<std::string>> key = co_await runtime::run_blocking(std::move(job));
  if (!key) co_return fail(std::move(key.error()));
  if (!*key) co_return fail("Failed to get API key for " + provider_text + ": " + key->error());
  co_return std::move(*key);
}

// Shared by the plain and the timed call, so that the two differ in nothing but the model chosen.
providers::TranscriptionOptions file_options(const std::string& model) {
  return providers::TranscriptionOptions(model, "auto", "", 0.0F, false);
}

// The service call raced against the task's cancellation, which is looked at first: a cancel
// that is already pending wins before anything is sent.
template <class T>
asio::awaitable<std::optional<Result<T>>> unless_cancelled(CancelReceiver& receiver,
                                                           asio::awaitable<Result<T>> work) {
  using namespace asio::experimental::awaitable_operators;
  // An Asio coroutine does not run until it is awaited, so returning here drops `work` unstarted.
  if (cancellation_pending(receiver)) co_return std::nullopt;
  // The || operator resumes when one side finishes and cancels the other. The variant's index
  // names the winner: 0, holding monostate, is the cancellation, and 1 is the service's result.
  std::variant<std::monostate, Result<T>> winner =
      co_await (wait_for_cancellation(receiver) || std::move(work));
  if (winner.index() == 0) co_return std::nullopt;
  co_return std::move(std::get<1>(winner));
}

// `receiver` is a reference into the registration held by run_file_transcription(), whose frame
// outlives this call. The request is taken by value.
asio::awaitable<Ending> plain_with_service(FileRequest request, std::string audio_path,
                                           std::string key, CancelReceiver& receiver) {
  const providers::TimedTranscriptionService& service =
      providers::timed_transcription_service(request.provider);
  log::info(kTarget, "Calling transcription service for file: " + request.file_path, {},
            request.span);
  providers::ProviderCredentials credentials(providers::ApiKeyCredentials{std::move(key)});
  providers::TranscriptionOptions options = file_options(request.model);
  std::optional<Result<std::string>> text = co_await unless_cancelled(
      receiver,
      service.transcribe_translated_or_plain(std::move(audio_path), std::move(credentials),
                                             std::move(options), std::nullopt));
  // The outer optional is empty only for a cancellation; the Result inside it separates a failed
  // call from a finished one.
  if (!text) co_return cancelled_ending(request);
  if (!*text) co_return failed(text->error());
  log::info(kTarget, "File transcription completed",
            {{"result_length", std::to_string((*text)->size())}}, request.span);
  co_return Ending(commands::string_to_json_response(std::move(**text)));
}

asio::awaitable<Ending> timed_with_service(FileRequest request, std::string audio_path,
                                           std::string key, CancelReceiver& receiver) {
  const providers::TimedTranscriptionService& service =
      providers::timed_transcription_service(request.provider);
  // Asked before anything is sent. The key has been read by then, so a missing key is reported
  // ahead of this.
  if (!service.supports_timed_transcription()) {
    co_return failed("Provider " + request.provider_text + " does not support timed transcription");
  }
  log::info(kTarget, "Calling timed transcription service for file: " + request.file_path, {},
            request.span);
  providers::ProviderCredentials credentials(providers::ApiKeyCredentials{std::move(key)});
  providers::TranscriptionOptions options = file_options(request.model);
  std::optional<Result<providers::TimedTranscriptionResult>> result = co_await unless_cancelled(
      receiver,
      service.transcribe_timed(std::move(audio_path), std::move(credentials), std::move(options)));
  // Read in two layers as in the plain call: no value means cancelled, an error inside means the
  // service failed.
  if (!result) co_return cancelled_ending(request);
  if (!*result) co_return failed(result->error());
  log::info(kTarget, "Timed file transcription completed",
            {{"segments_count", std::to_string((*result)->segments.size())}}, request.span);
  co_return Ending(commands::value_answer(timed_result_json(**result)));
}

// Everything between registering the task and unregistering it.
asio::awaitable<Ending> transcribe_registered(FileRequest request, CancelReceiver& receiver) {
  // Comes before everything else because it fills in the provider, model and extension that the
  // steps below branch on.
  if (Result<> checked = check_request(request); !checked) {
    co_return failed(checked.error());
  }
  // Declared outside the video branch so that it lives to the end of the coroutine. Inside the
  // branch it would delete the WAV before the service had read it.
  TemporaryWav temporary;
  std::string audio_path = request.file_path;
  if (listed(kVideoExtensions, request.extension)) {
    log::info(kTarget, "Extracting audio from video file", {{"extension", request.extension}},
              request.span);
    Result<fs::path> extracted = co_await extract_audio_from_video(request.file_path);
    if (!extracted) co_return failed(extracted.error());
    // Copied to a string before the path is moved into `temporary` on the next line.
    audio_path = extracted->string();
    temporary.own(std::move(*extracted));
  }
  // Leaves before the size check and the key read, neither of which applies to a local model.
  if (request.provider == core::ApiProvider::Local) {
    log::info(
        kTarget,
        request.timed ? "Transcribing with local model (timed)" : "Transcribing with local model",
        {{"model", request.model}}, request.span);
    // The local runtime answers at once, so the race reduces to looking at the signal first.
    if (cancellation_pending(receiver)) co_return cancelled_ending(request);
    // No local runtime is built in, so every model is unknown to it.
    Result<void> runtime = providers::find_local_model_runtime(request.model);
    // Both outcomes end in an error; a model that is found is reported as unsupported, since
    // nothing here could run it.
    co_return failed(runtime ? "Unsupported local model: " + request.model : runtime.error());
  }
  // Measures the file that would be uploaded: for a video that is the extracted WAV, not the
  // video. Checked before the key is read, so an oversized file is refused even when no key is
  // stored.
  if (Result<> fits = check_upload_size(request, audio_path); !fits) co_return failed(fits.error());
  Result<std::string> key = co_await read_key(request.provider_text);
  if (!key) co_return failed(key.error());
  if (request.timed) {
    Ending ending = co_await timed_with_service(request, audio_path, std::move(*key), receiver);
    co_return ending;
  }
  Ending ending = co_await plain_with_service(request, audio_path, std::move(*key), receiver);
  co_return ending;
}

asio::awaitable<CommandAnswer> run_file_transcription(FileRequest request) {
  const sessions::TraceContext trace =
      sessions::create_trace_context(request.timed ? "transcribe_file_timed" : "transcribe_file");
  // Set before the request is passed on, since the steps below log with the span of their own
  // copy.
  request.span = trace.span;
  log::info(kTarget,
            request.timed ? "Starting timed file transcription" : "Starting file transcription",
            {{"file_path", request.file_path},
             {"model_id", request.model_id},
             {"task_id", request.task_id}},
            trace.span);
  // Registered before any check or extraction, so a cancel that arrives during a long extraction
  // already finds the task; it takes effect at the next look at the receiver.
  TaskRegistration registration = co_await register_transcription_task(request.task_id);
  // The request is copied, not moved, because its task id is needed again below.
  Ending ending = co_await transcribe_registered(request, registration.receiver);
  // Reached for refused, failed and cancelled requests alike, as each of them returns an Ending.
  // The token handed over with the id is the one this registration received.
  co_await unregister_transcription_task(request.task_id, registration.token);
  if (!ending.cancelled_line.empty()) {
    log::info(kTarget, ending.cancelled_line, {{"task_id", request.task_id}}, trace.span);
  }
  co_return std::move(ending.answer);
}

// Not a coroutine itself: it reads the arguments out of `call` at once and moves the request into
// the frame of run_file_transcription(), so nothing refers to `call` once it has returned.
asio::awaitable<CommandAnswer> transcribe_file(AsyncCommandCall call) {
  FileRequest request(false, call.args.get<std::string>("filePath"),
                      call.args.get<std::string>("modelId"), call.args.get<std::string>("taskId"));
  return run_file_transcription(std::move(request));
}

asio::awaitable<CommandAnswer> transcribe_file_timed(AsyncCommandCall call) {
  FileRequest request(true, call.args.get<std::string>("filePath"),
                      call.args.get<std::string>("modelId"), call.args.get<std::string>("taskId"));
  return run_file_transcription(std::move(request));
}

asio::awaitable<CommandAnswer> cancel_file_transcription(AsyncCommandCall call) {
  const std::string task_id = call.args.get<std::string>("taskId");
  log::info(kTarget, "Cancelling file transcription task", {{"task_id", task_id}});
  // Only signals the task. The request being cancelled still sends its own answer, "Transcription
  // cancelled", when it notices; this command answers just whether the registry knew the id.
  const bool found = co_await cancel_transcription_task(task_id);
  co_return commands::bool_answer(found);
}

// There is nothing to free, as no local runtime is built in; the call is logged and answered with
// null.
CommandAnswer release_local_model_runtime(const commands::CommandCall& call) {
  log::info(kTarget, "Releasing local model runtime",
            {{"model_id", call.args.get<std::string>("modelId")}});
  return commands::null_answer();
}

}  // namespace

void register_file_transcription_commands() {
  // Static storage keeps the table alive after this function returns. The three bodies that wait
  // are given as async_body, the immediate one as body.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "transcribe_file", .async_body = &transcribe_file},
      {.name = "transcribe_file_timed", .async_body = &transcribe_file_timed},
      {.name = "cancel_file_transcription", .async_body = &cancel_file_transcription},
      {.name = "release_local_model_runtime", .body = &release_local_model_runtime},
  });
  commands::register_command_bodies(kBodies);
  // The media and subtitle commands are registered from here too, so one call to this function
  // brings in all three groups.
  register_media_commands();
  register_subtitle_commands();
}

}  // namespace murmurpad::history
