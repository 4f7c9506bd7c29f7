/*
 * Turns the samples of a finished dictation into a queued recording and its provider request. The
 * coroutine at the end encodes the samples once, saves them, collects eager text, fills one set of
 * inputs and passes it to the builders, which choose between one segment and an eager-assisted
 * recording. The inputs only point at the samples, so the coroutine's own copy must outlive the
 * building. The history copy is written before the recording is built, because the recording
 * carries its path, and each later failure removes it again.
 */
#include "transcription/recording_preparation.hpp"

#include <cstdio>
#include <utility>

#include "audio/recorded_audio.hpp"
#include "audio/resample.hpp"
#include "audio/wav_writer.hpp"
#include "core/api_provider.hpp"
#include "core/provider_manager.hpp"
#include "core/ui_language.hpp"
#include "core/ui_texts.hpp"
#include "host/desktop.hpp"
#include "log/log.hpp"
#include "os/app_identity.hpp"
#include "os/atomic_file.hpp"
#include "os/dirs.hpp"
#include "output/selection_context.hpp"
#include "providers/fallback_settings.hpp"
#include "providers/provider_api_key.hpp"
#include "providers/transcription_service.hpp"
#include "sessions/recording_marks.hpp"
#include "sessions/session_pool.hpp"
#include "sessions/trace_context.hpp"
#include "transcription/eager_transcription.hpp"
#include "transcription/local_model_runtime.hpp"
#include "transcription/log_targets.hpp"
#include "transcription/provider_config_lookup.hpp"
#include "unicode/text.hpp"

namespace murmurpad::transcription {
namespace {

namespace fs = std::filesystem;

// The rate at which leftover eager audio is encoded, and the upper limit for history copies. The
// durations below divide by a literal 16000, so both must change together.
constexpr std::uint32_t kSpeechRate = 16000;
// From this length on, the leftover audio is offered to the chunker.
constexpr float kChunkedRemainingSeconds = 10.0f;
// Leftover audio shorter than this, 8000 samples at 16 kHz, is not sent for transcription.
constexpr float kShortestRemainingSeconds = 0.5f;

// Rounds for log lines, so 1.5 becomes "1.50".
std::string two_decimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Everything a recording of this dictation is built from.
struct RecordingInputs {
  core::SessionId session_id;
  // Borrowed, not owned. The builders dereference it without a check, so it must be set and must
  // stay valid until the recording is built.
  const std::vector<float>* samples = nullptr;
  std::uint32_t sample_rate = 0;
  audio::WallTime started_at;
  // Stays 0 when the session is no longer in the pool.
  std::uint64_t generation = 0;
  // Set only when the history copy was really written.
  std::optional<std::string> history_audio_path;
  std::string request_id;
  // The transcription WAV already written for these samples, when it could be encoded.
  std::optional<std::string> encoded;

  // Copies the values, so the inputs keep the history path that a later failure needs for removing
  // the file.
  audio::RecordingExtras extras() const {
    return audio::RecordingExtras{history_audio_path, request_id, session_id, generation};
  }
};

// Puts the whole dictation into one recording. It may consume the encoded WAV, which is why the
// inputs are not const here.
Result<audio::CompletedRecording> build_single_segment_recording(RecordingInputs& inputs) {
  // The same encoding as the transcription WAV's: handed over instead of encoded a second time.
  if (inputs.encoded) {
    // The exchange leaves the field empty instead of holding a moved-from string, so a second call
    // would encode from the samples again.
    return audio::recording_from_wav(
        audio::new_uuid_v4(), *std::exchange(inputs.encoded, std::nullopt), inputs.samples->size(),
        inputs.sample_rate, inputs.started_at, 1.0f, inputs.extras());
  }
  return audio::build_recorded_audio(audio::new_uuid_v4(), *inputs.samples, inputs.sample_rate,
                                     inputs.started_at, 1.0f, inputs.extras());
}

// Has three outcomes: a recording, nothing when the eager result holds no usable text or audio, or
// a failure when the leftover audio cannot be encoded. The caller builds a single segment from the
// full samples in both of the last two.
Result<std::optional<audio::CompletedRecording>> create_eager_assisted_recording(
    const EagerTranscriptionResult& eager, const RecordingInputs& inputs) {
  // The segments are joined as they are, with no separator added between them.
  std::string joined;
  for (const std::string& segment : eager.segments) joined += segment;
  // The leftover audio is counted at 16 kHz whatever the recording's own rate is: 24,000 samples
  // are 1.5 seconds.
  const double remaining = static_cast<double>(eager.remaining_audio.size()) / 16000.0;
  log::info(kSystemTarget, "🚀 Creating eager-assisted recording: " + std::to_string(joined.size()) +
                               " chars pre-transcribed, " + two_decimals(remaining) +
                               "s remaining");
  // The outcome only affects the log. The leftover audio still goes out as one segment below, so a
  // failed chunking loses nothing.
  if (remaining >= kChunkedRemainingSeconds) {
    Result<> chunked = vad_segment_audio(eager.remaining_audio);
    if (!chunked)
      log::warn(kSystemTarget, "⚠️ VAD chunking of remaining audio failed: " + chunked.error());
  }
  audio::CompletedRecording recording;
  // With 8000 samples the tail is exactly 0.5 seconds and becomes a segment; with 7999 it is
  // dropped and only the joined text is kept.
  if (remaining >= kShortestRemainingSeconds) {
    Result<std::string> wav = audio::encode_wav(eager.remaining_audio, kSpeechRate);
    if (!wav) return fail(wav.error());
    recording.segments.push_back(audio::AudioSegment{
        .wav_data = std::move(*wav),
        .duration = std::chrono::nanoseconds(static_cast<std::int64_t>(remaining * 1e9)),
        .sample_rate = kSpeechRate,
        .channels = 1});
  }
  // The tail was too short and there is no text, so a recording made here would have nothing to
  // deliver.
  if (recording.segments.empty() && joined.empty()) return std::nullopt;
  // The length of the whole dictation, not of the tail: 480,000 samples at 48,000 Hz count as 10
  // seconds even when only 2 seconds are left to transcribe.
  const double seconds =
      static_cast<double>(inputs.samples->size()) / static_cast<double>(inputs.sample_rate);
  recording.id = audio::new_uuid_v4();
  recording.total_duration = std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
  // Counts the encoded WAV bytes of the segments, so it is 0 when the text was complete and no
  // segment was added.
  std::uint64_t bytes = 0;
  for (const auto& segment : recording.segments) bytes += segment.wav_data.size();
  recording.sample_bytes = bytes;
  recording.peak_level = 1.0f;
  recording.started_at = inputs.started_at;
  recording.created_at = std::chrono::system_clock::now();
  recording.extras = inputs.extras();
  if (!joined.empty()) {
    log::info(kSystemTarget, "[PRE-TRANSCRIBED] Setting pre_transcribed on CompletedRecording: " +
                                 std::to_string(joined.size()) + " chars");
    // The recording then carries finished text next to the audio that is still to be transcribed.
    recording.pre_transcribed = audio::PreTranscribedText{joined, "eager_transcription"};
  } else {
    log::info(kSystemTarget, "[PRE-TRANSCRIBED] No pre_transcribed to set on CompletedRecording");
  }
  log::info(kSystemTarget,
            "✅ Eager-assisted recording created: " + std::to_string(recording.segments.size()) +
                " audio segments to transcribe, has_pre_transcribed=" +
                (recording.pre_transcribed ? "true" : "false"));
  return std::optional<audio::CompletedRecording>(std::move(recording));
}

// The local runtime's chunking of the whole recording; this build has no runtime, so the chunking
// always fails and the caller builds one segment.
Result<std::optional<audio::CompletedRecording>> vad_chunk_recording(
    const RecordingInputs& inputs) {
  // Works on a resampled copy, so the caller's samples keep their rate for the single-segment
  // fallback.
  std::vector<float> resampled = audio::resample_to_16k(*inputs.samples, inputs.sample_rate);
  // No samples means nothing to chunk, which is reported as no recording rather than as a failure.
  if (resampled.empty()) return std::nullopt;
  log::info(kSystemTarget, "🎧 VAD chunking start: " +
                               two_decimals(static_cast<double>(resampled.size()) / 16000.0) +
                               "s @ 16000Hz");
  Result<> chunked = vad_segment_audio(resampled);
  if (!chunked) return fail(chunked.error());
  return std::nullopt;
}

// Chooses how the recording is built. Providers other than "local", compared without regard to
// ASCII case, get the whole audio in one segment even when an eager result exists. For the local
// one, eager text or leftover audio is tried first, then chunking, and one segment is the last
// resort.
Result<audio::CompletedRecording> build_recording(
    const std::string& provider_id, const std::optional<EagerTranscriptionResult>& eager,
    RecordingInputs& inputs) {
  if (!unicode::ascii_iequals(provider_id, "local")) return build_single_segment_recording(inputs);
  // An eager result with neither segments nor leftover audio is treated as if there were none, so
  // chunking is still tried.
  if (eager && (!eager->segments.empty() || !eager->remaining_audio.empty())) {
    auto assisted = create_eager_assisted_recording(*eager, inputs);
    // The first test asks whether the call succeeded, the second whether it produced a recording;
    // an empty success is not logged as a failure.
    if (assisted && *assisted) return std::move(**assisted);
    if (!assisted)
      log::warn(kSystemTarget,
                "⚠️ Eager-assisted recording failed, falling back: " + assisted.error());
    // The full samples are used here, so the eager text is given up and its part of the speech is
    // transcribed again instead of going missing.
    return build_single_segment_recording(inputs);
  }
  auto chunked = vad_chunk_recording(inputs);
  if (chunked && *chunked) return std::move(**chunked);
  if (!chunked) {
    log::warn(kSystemTarget,
              "⚠️ VAD chunking failed, falling back to single segment: " + chunked.error());
  }
  return build_single_segment_recording(inputs);
}

// A session counts as an edit when it carries the instruction mark, or when its selection has an
// image or some text besides white space. A selection of blanks alone does not count.
bool is_edit_mode_session(const core::SessionId& session_id) {
  if (sessions::has_execute_instruction_mark(session_id)) return true;
  std::optional<output::SelectionContext> selection = output::selection_context_for(session_id);
  if (!selection) return false;
  return (selection->text && !unicode::trim(*selection->text).empty()) || selection->image;
}

void remove_file(const std::optional<std::string>& path) {
  if (!path) return;
  // With the error code, a missing or locked file does not throw; removal is best effort and its
  // outcome is ignored.
  std::error_code ec;
  fs::remove(*path, ec);
}

// The request's provider part: the configuration's model and the key that every other path of
// the provider uses too (its state slot, environment variables and key file, in that order), so
// that a key start-up accepted is the key a dictation is sent with.
Result<TranscriptionRequest> provider_request(const core::AppState& state,
                                              const std::string& provider_id) {
  TranscriptionRequest request;
  request.language = providers::input_language_or_auto(state);
  request.vocabulary = providers::vocabulary_or_empty(state);
  Result<core::ProviderConfig> config = get_provider_config(provider_id);
  if (!config) return fail(config.error());
  // The configuration is looked up first, so a provider missing there fails with that lookup's
  // error, not with the "Unknown provider" one.
  const std::optional<core::ApiProvider> provider = core::parse_api_provider(provider_id);
  if (!provider) return fail("Unknown provider: " + provider_id);
  // The local provider runs without a key, so its request keeps the default one.
  if (*provider != core::ApiProvider::Local) {
    Result<std::string> key = providers::resolve_provider_api_key(state, *provider);
    // The resolver's own error is replaced by this fixed text, which names the provider.
    if (!key) return fail("No API key configured for provider: " + provider_id);
    request.api_key = std::move(*key);
  }
  request.model = config->model;
  request.provider_id = provider_id;
  request.temperature = kQueuedTemperature;
  return request;
}

}  // namespace

// Only computes the path; the directory is created when a copy is saved. The name depends on the
// session alone, so saving again for the same session replaces the earlier copy.
std::optional<fs::path> history_copy_path(const core::SessionId& session_id) {
  std::optional<fs::path> data_dir = os::app_data_dir(os::kAppIdentifier);
  if (!data_dir) return std::nullopt;
  return *data_dir / "audio_history" / (session_id + ".wav");
}

Result<fs::path> save_audio_for_history(const core::SessionId& session_id,
                                        std::span<const float> samples, std::uint32_t sample_rate) {
  std::optional<fs::path> path = history_copy_path(session_id);
  if (!path) return fail("no application data directory");
  // A failure here is only logged. If the directory is really unusable, the write below fails too
  // and that error is returned.
  if (Result<> made = os::create_private_dirs(path->parent_path()); !made) {
    log::error(kSystemTarget, "Failed to create audio history directory: " + made.error());
  }
  std::vector<float> copy(samples.begin(), samples.end());
  // Only ever lowers the rate: 48,000 Hz becomes 16,000, while 8000 Hz stays as recorded. The
  // minimum below puts the matching rate into the WAV header; a mismatch would play at the wrong
  // speed.
  if (sample_rate > kSpeechRate) copy = audio::resample_to_16k(std::move(copy), sample_rate);
  Result<> written = os::write_file_atomic(
      *path, audio::wav_bytes(copy, std::min(sample_rate, kSpeechRate)), 0600);
  if (!written) return fail(written.error());
  return *path;
}

void replace_last_audio_path(const core::AppState& state, std::optional<std::string> path) {
  // Without a holder for the path nothing is remembered, so nothing is removed either.
  if (!state.last_audio_path) return;
  // The path is passed as a copy because the comparison below still needs it.
  std::optional<std::string> previous = state.last_audio_path->exchange(path);
  // When the new path equals the old one, removing it would delete the file that was just stored.
  if (previous && previous != path) remove_file(previous);
}

// The samples are taken by value, so they live in the coroutine's frame across the waits below.
// Success means the recording was queued, not that its text exists.
boost::asio::awaitable<Result<>> transcribe_audio_data(
    GlobalTranscriptionManager& manager, sessions::Env env, sessions::TraceContext trace,
    core::SessionId session_id, std::vector<float> samples, std::uint32_t sample_rate) {
  runtime::Clock* clock = manager.clock();
  const core::AppState& state = env->state;
  // The recording's trace goes on here; without one this step opens its own.
  if (!trace.span && trace.request_id.empty()) {
    trace = sessions::create_trace_context("transcribe_audio_data", session_id);
  }
  sessions::record_span_session_id(trace, session_id);
  const log::SpanRef span = trace.span;
  log::info(kSystemTarget,
            "🎤 Transcribing audio from SessionPool (samples: " + std::to_string(samples.size()) +
                ", rate: " + std::to_string(sample_rate) + "Hz)",
            {}, span);
  // Encoded once and used twice: for the temporary file here and for a single-segment recording
  // later.
  Result<std::string> encoded = audio::encode_wav(samples, sample_rate);
  Result<fs::path> wav = encoded ? audio::save_wav_bytes_to_temp_file(*encoded)
                                 : Result<fs::path>(fail(encoded.error()));
  if (!wav) {
    const std::string trimmed_error = wav.error();
    log::warn(kSystemTarget,
              "⚠️ Failed to save trimmed WAV for session " + session_id + ": " + trimmed_error +
                  " (falling back to untrimmed)",
              {}, span);
    // A second try that starts from the samples. Only when it fails and there is no encoded WAV in
    // memory does the dictation end here; with one in memory it goes on without a file.
    wav = audio::save_untrimmed_audio_to_wav(samples, sample_rate);
    if (!wav && !encoded) {
      co_return fail("Failed to save audio (trimmed error: " + trimmed_error +
                     "; fallback error: " + wav.error() + ")");
    }
  }
  if (wav) {
    replace_last_audio_path(state, wav->string());
  } else {
    // The disk refused the file, not the audio: the request goes out from memory, and the
    // previous dictation is no longer the last one.
    log::error(kSystemTarget,
               "❌ Failed to save the WAV of session " + session_id + ": " + wav.error() +
                   "; transcribing it from memory",
               {}, span);
    replace_last_audio_path(state, std::nullopt);
    (void)host::show_system_notification(
        "Murmurpad", core::translate_ui_text("audio.error.not_saved_sent_from_memory",
                                             core::current_ui_language()));
  }
  // Read once, before the waits below, so the recording and the request are made for the same
  // provider even if the user switches meanwhile.
  const std::string provider_id = core::current_provider_id();

  // Only a taken eager session can still deliver into the cache; without one there is nothing
  // to wait for.
  Result<EagerStop> stopped = co_await stop_and_collect_eager_result(session_id, clock);
  std::optional<EagerTranscriptionResult> eager;
  // A failed stop is not fatal: the eager result stays empty and the full audio is transcribed.
  if (!stopped) {
    log::warn(kEagerTarget, "[EAGER TRANSCRIPTION] Failed to stop session: " + stopped.error(), {},
              span);
  } else if (stopped->result.valid) {
    // A valid result is used at once. Otherwise the wait is entered only when a session was found,
    // since its result may still be on the way.
    eager = std::move(stopped->result);
  } else if (stopped->session_found) {
    eager = co_await wait_for_eager_result(session_id, clock);
  }
  if (eager && !eager->segments.empty()) {
    log::info(kSystemTarget,
              "📦 Using eager transcription result: " + std::to_string(eager->segments.size()) +
                  " pre-transcribed segments, " +
                  two_decimals(static_cast<double>(eager->remaining_audio.size()) / 16000.0) +
                  "s remaining audio",
              {}, span);
  }

  RecordingInputs inputs;
  inputs.session_id = session_id;
  // Points into this coroutine's frame, which is still alive when the recording is built.
  inputs.samples = &samples;
  inputs.sample_rate = sample_rate;
  // A zero rate gives a length of 0 instead of dividing by zero, so the start time below becomes
  // the current time.
  const double seconds =
      sample_rate == 0 ? 0.0
                       : static_cast<double>(samples.size()) / static_cast<double>(sample_rate);
  // The start is worked back from now by the length of the audio: 80,000 samples at 16,000 Hz put
  // it 5 seconds ago.
  inputs.started_at = std::chrono::system_clock::now() -
                      std::chrono::duration_cast<std::chrono::system_clock::duration>(
                          std::chrono::duration<double>(seconds));
  if (sessions::SessionRef session = env->pool->find_session_by_id(session_id)) {
    inputs.generation = session->generation();
  }
  inputs.request_id = trace.request_id;
  // Moves the bytes out, so the local WAV must not be read after this; both attempts at saving it
  // are already over.
  if (encoded) inputs.encoded = std::move(*encoded);
  // A dictation without a history copy is still transcribed; its recording then carries no history
  // path.
  Result<fs::path> history = save_audio_for_history(session_id, samples, sample_rate);
  if (history) {
    inputs.history_audio_path = history->string();
  } else {
    log::error(kSystemTarget, "Failed to save audio for history: " + history.error(), {}, span);
  }
  // From here on, a failure means no history record will name the copy.
  auto give_up = [&](std::string error) {
    // Does nothing when no copy was saved, so the helper fits both cases.
    remove_file(inputs.history_audio_path);
    return fail(std::move(error));
  };

  Result<audio::CompletedRecording> recording = build_recording(provider_id, eager, inputs);
  if (!recording) co_return give_up(recording.error());
  Result<TranscriptionRequest> request = provider_request(state, provider_id);
  if (!request) co_return give_up(request.error());
  request->target_language = providers::resolve_translation_target();
  // An edit session's request goes out without a translation target, even when one is configured.
  if (request->target_language && is_edit_mode_session(session_id)) {
    log::info(kSystemTarget, "🌐 Skipping translation for edit-mode session " + session_id, {},
              span);
    request->target_language.reset();
  }
  log::info(kSystemTarget, "✅ Queueing recording for transcription (provider: " + provider_id + ")",
            {}, span);
  // A child of the task's span, so the final log line is grouped under queueing. An empty request
  // id is written as "none".
  const log::SpanRef queueing = log::make_span(
      log::Level::info, std::string(kSystemTarget), "queue_recording_for_transcription",
      {{"session_id", session_id},
       {"request_id", trace.request_id.empty() ? std::string("none") : trace.request_id}},
      span);
  Result<> queued = co_await manager.queue_recording(std::move(*recording), std::move(*request));
  // The recording has been moved away by now, but the inputs still hold their own copy of the
  // history path for the removal.
  if (!queued) co_return give_up("Failed to queue transcription: " + queued.error());
  log::info(kSystemTarget, "✅ Recording queued successfully", {}, queueing);
  co_return Result<>();
}

}  // namespace murmurpad::transcription
