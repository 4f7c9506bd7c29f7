/*
 * Reuses a realtime session's text for a task when the provider and model have a realtime row and
 * the text passes the checks, and otherwise sends the audio to the batch dispatcher. The coroutine
 * at the end looks up the row, polls the result store, judges what it took and, where the row
 * allows it, tries the latest preview next. Taking from the store removes the entry, so a rejected
 * text cannot be picked up again. The batch request runs under a time limit, and its error text is
 * turned into a typed failure.
 */
#include "transcription/realtime_reuse.hpp"

#include <algorithm>
#include <chrono>

#include "log/log.hpp"
#include "runtime/timeout.hpp"
#include "transcription/log_targets.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::transcription {
namespace {

// Sets both the sleep between two polls and the number of polls, so changing it leaves the total
// waiting time about the same.
constexpr std::chrono::milliseconds kPollInterval{50};

// What differs between providers: log wording and two switches. The views point at string
// literals, which live as long as the program, so a row can be copied freely.
struct RealtimeRow {
  std::string_view tag;
  std::string_view rejection_ending;
  // Begins with "ms" because it is appended straight after the number of milliseconds waited.
  std::string_view no_result_ending;
  bool names_model;
  bool promotes_preview;
};

// The model is trimmed and lowercased before comparing, while the provider id must match exactly:
// " Universal " matches for "assemblyai", but "AssemblyAI" as the provider does not. No row means
// no waiting at all, and the task goes straight to batch.
std::optional<RealtimeRow> realtime_row(std::string_view provider_id, std::string_view model) {
  const std::string m = unicode::to_lower(unicode::trim(model));
  // A prefix match, so model names with a suffix after "realtime" use this row too.
  if (provider_id == "qwen" && m.starts_with("qwen3-asr-flash-realtime")) {
    return RealtimeRow{"[TRANSCRIPTION SYSTEM][Qwen]", "; falling back to batch",
                       "ms; falling back to batch transcription", false, false};
  }
  if (provider_id == "volcanoengine" && (m == "seedasr-streaming" || m == "bigmodel-streaming")) {
    return RealtimeRow{"[TRANSCRIPTION SYSTEM][Volcengine]", "; falling back to HTTP batch",
                       "ms; falling back to HTTP batch", false, false};
  }
  if (provider_id == "assemblyai" && m == "universal") {
    return RealtimeRow{"[TRANSCRIPTION SYSTEM][AssemblyAI]",
                       "; falling back to batch transcription",
                       "ms; falling back to batch transcription", true, false};
  }
  if (provider_id == "soniox" && m == "realtime") {
    return RealtimeRow{"[TRANSCRIPTION SYSTEM][Soniox]",
                       "; falling back to async batch transcription",
                       "ms; falling back to async batch transcription", true, false};
  }
  // The one row that promotes a preview when no final result was usable.
  if (provider_id == "elevenlabs" &&
      unicode::ascii_lower(unicode::trim(model)) == "scribe_v2_realtime") {
    return RealtimeRow{"[TRANSCRIPTION SYSTEM][ElevenLabs]",
                       "; falling back to v1 batch transcription",
                       "ms; falling back to v1 batch transcription", true, true};
  }
  return std::nullopt;
}

// The last field marks the text as coming from realtime; the batch path at the end of the
// coroutine sets it to false.
TaskResult realtime_outcome(std::string text) {
  return TranscriptionOutcome{std::move(text), false, true};
}

}  // namespace

// A recording of 25,000 ms has two full steps of 10,000, so the budget is 3000 + 2000 = 5000 ms,
// which gives 100 polls. The division rounds up, so a budget that is not a multiple of the
// interval would not be cut short.
std::uint32_t realtime_wait_attempts(std::uint64_t duration_ms) {
  const std::uint64_t budget = 3000 + 1000 * (duration_ms / 10000);
  return static_cast<std::uint32_t>((budget + kPollInterval.count() - 1) / kPollInterval.count());
}

// The session's flags come first, so a flagged result is rejected however good its text looks. The
// text is trimmed only for judging; the caller still passes on the original.
std::optional<std::string_view> realtime_rejection(const RealtimeFinalResult& result,
                                                   std::uint64_t duration_ms) {
  if (result.ended_while_recording) return "ended_while_recording";
  if (result.unreliable_audio) return "unreliable_audio";
  const std::string_view trimmed = unicode::trim(result.text);
  if (trimmed.empty()) return "empty";
  // Recordings under 6 seconds pass with a single visible character. From there one character per
  // 1500 ms is required, but at least 6: 6000 ms gives 4 and is raised to 6, while 30,000 ms needs
  // 20. Unicode scalars are counted, not bytes, so multi-byte scripts do not pass more easily.
  if (duration_ms >= 6000) {
    const std::uint64_t required = std::max<std::uint64_t>(duration_ms / 1500, 6);
    if (unicode::scalar_count(trimmed) < required) return "too_short";
  }
  return std::nullopt;
}

// The order decides when several words occur: "quota exceeded for this key" is a quota failure,
// because "key" is tested last. That word is also the broadest, since it matches inside longer
// words.
core::TranscriptionError classify_batch_error(const std::string& text) {
  using Kind = core::TranscriptionError::Kind;
  if (text.find("timeout") != std::string::npos)
    return core::TranscriptionError(Kind::NetworkTimeout);
  if (text.find("rate limit") != std::string::npos)
    return core::TranscriptionError(Kind::ApiRateLimit);
  if (text.find("quota") != std::string::npos) {
    return core::TranscriptionError(Kind::ApiQuotaExceeded);
  }
  if (text.find("key") != std::string::npos) return core::TranscriptionError(Kind::InvalidApiKey);
  return core::TranscriptionError::audio_processing(text);
}

boost::asio::awaitable<TaskResult> transcribe_with_realtime_or_batch(TranscriptionTask task,
                                                                     runtime::Clock* clock,
                                                                     BatchDispatcher dispatch,
                                                                     log::SpanRef span) {
  if (std::optional<RealtimeRow> row = realtime_row(task.request.provider_id, task.request.model)) {
    const std::string tag(row->tag);
    // A reference into the task, which stays in the coroutine's frame across the waits.
    const std::string& id = task.session_id;
    log::info(kSystemTarget,
              tag + " Checking for realtime final result for session " + id +
                  (row->names_model ? " (model=" + task.request.model + ")" : ""),
              {}, span);
    const std::uint32_t attempts = realtime_wait_attempts(task.duration_ms);
    // The first poll happens at once, so attempt 0 in the log means the result was already there.
    // Each miss sleeps one interval, including the last one.
    for (std::uint32_t attempt = 0; attempt < attempts; ++attempt) {
      std::optional<RealtimeFinalResult> result = take_realtime_result(id);
      if (!result) {
        co_await clock->sleep_for(kPollInterval);
        continue;
      }
      // The take has already removed this result, so a rejection ends the polling instead of
      // waiting for the same one again.
      if (std::optional<std::string_view> reason = realtime_rejection(*result, task.duration_ms)) {
        log::warn(kSystemTarget,
                  tag + " ⚠️ Realtime result rejected (" + std::string(*reason) +
                      ") for session " + id + std::string(row->rejection_ending),
                  {}, span);
        break;
      }
      const std::string length = std::to_string(unicode::scalar_count(result->text));
      // Only the length: the dictation itself never goes into the log (for any provider).
      log::info(kSystemTarget,
                tag + " ✅ Using realtime final result for session " + id + " (len=" + length +
                    " chars, attempt=" + std::to_string(attempt) + ")",
                {}, span);
      co_return realtime_outcome(std::move(result->text));
    }
    // Reached both when the wait ran out and when a final result was rejected, so a good preview
    // can still save the batch request.
    if (row->promotes_preview) {
      if (std::optional<RealtimeFinalResult> preview = promote_realtime_preview_to_final(id)) {
        if (std::optional<std::string_view> reason =
                realtime_rejection(*preview, task.duration_ms)) {
          // The ending names the v1 batch directly, which fits because only the ElevenLabs row
          // promotes previews; a second such row would need its own wording.
          log::warn(kSystemTarget,
                    tag + " ⚠️ Promoted preview rejected (" + std::string(*reason) +
                        ") for session " + id + "; falling back to v1 batch transcription",
                    {}, span);
        } else {
          log::info(kSystemTarget,
                    tag + " ✅ Using promoted preview as final for session " + id +
                        " (len=" + std::to_string(unicode::scalar_count(preview->text)) +
                        " chars, attempt=" + std::to_string(attempts) + ")",
                    {}, span);
          co_return realtime_outcome(std::move(preview->text));
        }
      }
    }
    log::info(kSystemTarget,
              tag + " ⚠️ No realtime final result available for session " + id + " after " +
                  std::to_string(attempts * kPollInterval.count()) +
                  std::string(row->no_result_ending),
              {}, span);
  }
  // Only the audio is moved out. The request is copied, because the provider id and session id are
  // still needed for the timeout message below.
  boost::asio::awaitable<Result<BatchTranscriptionResult>> request =
      dispatch(std::move(task.audio), task.request, core::CancelScope(task.session_id));
  runtime::Timed<Result<BatchTranscriptionResult>> timed = co_await runtime::with_timeout(
      *clock, transcription_time_limit(task.duration_ms), std::move(request));
  // An empty outcome means the time limit passed, which is separate from an error the dispatcher
  // itself returned.
  if (!timed) {
    log::warn(kSystemTarget,
              "[TRANSCRIPTION SYSTEM] ⏰ No answer from " + task.request.provider_id +
                  " within the time limit for session " + task.session_id,
              {}, span);
    co_return std::unexpected(
        core::TranscriptionError(core::TranscriptionError::Kind::NetworkTimeout));
  }
  Result<BatchTranscriptionResult>& batch = *timed;
  if (!batch) co_return std::unexpected(classify_batch_error(batch.error()));
  co_return TranscriptionOutcome{std::move(batch->text), batch->native_translation, false};
}

}  // namespace murmurpad::transcription
