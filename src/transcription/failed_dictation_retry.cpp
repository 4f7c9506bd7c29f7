// A retry of the kept failed dictation: its audio re-transcribed with the current provider as the
// tray's re-transcription does it (the AI stage, typing, the cue), then recorded in the history,
// counted in the statistics and announced like any finished dictation. The pages' commands.
#include <array>
#include <filesystem>
#include <system_error>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "commands/front_end_events.hpp"
#include "log/log.hpp"
#include "pipeline/history_writes.hpp"
#include "pipeline/result_processor_state.hpp"
#include "sessions/recording_queries.hpp"
#include "sessions/session_services.hpp"
#include "transcription/failed_dictation.hpp"
#include "transcription/log_targets.hpp"
#include "transcription/recording_preparation.hpp"
#include "transcription/system_services.hpp"
#include "unicode/text.hpp"

namespace murmurpad::transcription {
namespace {

namespace fs = std::filesystem;
using commands::AsyncCommandCall;
using commands::CommandAnswer;
using commands::CommandCall;

// The record the dictation would have had, with the final text once the AI stage changed it.
struct RecordRetry {
  RecordRetry(HistoryEntry entry_value, std::string final_text_value)
      : entry(std::move(entry_value)), final_text(std::move(final_text_value)) {}
  void operator()() {
    // The id and the transcript are copied first because the entry is moved into the history call
    // below.
    const core::SessionId session_id = entry.session_id.value_or("");
    const std::string transcript = entry.text;
    if (Result<> recorded = record_in_history(std::move(entry)); !recorded) {
      log::error(kSystemTarget, "历史记录失败: " + recorded.error());
      // Without a record there is nothing the final text could be added to.
      return;
    }
    // An equal text means the record already holds the final one, so the second write is left out.
    if (final_text == transcript) return;
    const pipeline::PipelineHooks& hooks = pipeline::result_processor_state().hooks;
    if (!hooks.persist_history_final_text) return;
    pipeline::HistoryFinalText update;
    update.session_id = session_id;
    update.final_text = final_text;
    update.ai_stage = true;
    update.transcript = transcript;
    if (Result<bool> persisted = hooks.persist_history_final_text(update); !persisted) {
      log::warn(kSystemTarget, "⚠️ Failed to persist final text to history for session " +
                                   session_id + ": " + persisted.error());
    }
  }
  HistoryEntry entry;
  std::string final_text;
};

boost::asio::awaitable<void> count_in_statistics(std::string text, std::uint64_t duration_ms,
                                                 std::string language) {
  const pipeline::PipelineHooks& hooks = pipeline::result_processor_state().hooks;
  // The trimmed view points into the text owned by this coroutine and is copied before it is
  // passed on. Blank text is not counted at all.
  const std::string_view trimmed = unicode::trim(text);
  if (!hooks.update_stats || trimmed.empty()) co_return;
  std::optional<std::string> hint;
  // A blank language is passed as no hint rather than as an empty one.
  if (!unicode::trim(language).empty()) hint = std::move(language);
  // The hook takes seconds: 2500 ms become 2.5.
  const float seconds = static_cast<float>(duration_ms) / 1000.0F;
  Result<> counted = co_await hooks.update_stats(std::string(trimmed), seconds, std::move(hint));
  if (!counted) log::warn(kSystemTarget, "⚠️ Failed to update user stats: " + counted.error());
}

// Tests and sets the flag in one step, because update_failed_dictation runs it under the store's
// lock. Of two retries started together one gets true and the other is turned away with the
// dictation unchanged.
bool start_retry(FailedDictation& dictation) {
  if (dictation.retrying) return false;
  dictation.retrying = true;
  return true;
}

// Answers true without condition, so a false from update_failed_dictation can only mean that this
// dictation is no longer the kept one.
bool end_retry(FailedDictation& dictation) {
  dictation.retrying = false;
  return true;
}

CommandAnswer get_failed_dictation_body(const CommandCall& /*call*/) {
  return commands::value_answer(failed_dictation_json(failed_dictation()));
}

// The page gets null whether or not something was dismissed.
CommandAnswer dismiss_failed_dictation_body(const CommandCall& call) {
  (void)dismiss_failed_dictation(call.args.get<std::string>("sessionId"));
  return commands::null_answer();
}

boost::asio::awaitable<CommandAnswer> retry_failed_dictation_body(AsyncCommandCall call) {
  co_return commands::to_answer(
      co_await retry_failed_dictation(call.args.get<std::string>("sessionId")));
}

}  // namespace

boost::asio::awaitable<Result<std::string>> retry_failed_dictation(core::SessionId session_id) {
  // A copy taken before the retry. Its duration and language are used for the history and the
  // statistics, when the store no longer holds the entry.
  const std::optional<FailedDictation> dictation = failed_dictation();
  const std::optional<fs::path> audio = failed_dictation_audio(session_id);
  if (!dictation || dictation->session_id != session_id || !audio) {
    co_return fail("No failed dictation " + session_id + " to retry");
  }
  std::error_code missing;
  if (!fs::exists(*audio, missing)) {
    // Its recording is gone: nothing is left to retry.
    (void)dismiss_failed_dictation(session_id);
    co_return fail("The recording of the failed dictation " + session_id + " is gone");
  }
  // The checks above ran without a common lock, so the id is compared again here together with the
  // flag. From this point each way out has to end or settle the retry, or the dictation could be
  // neither retried nor dismissed until a restart.
  if (!update_failed_dictation(session_id, start_retry)) {
    co_return fail("The failed dictation is being transcribed again already");
  }
  log::info(kSystemTarget, "🔄 Retrying the failed dictation " + session_id);

  sessions::RetranscriptionRequest request(audio->string(), std::nullopt, kQueuedTemperature,
                                           session_id);
  Result<sessions::Retranscribed> done =
      co_await sessions::retranscribe_recording(sessions::recording_environment(), request);
  if (!done) {
    // A failed transcription was told as the dictation's own; a failure before it (its audio,
    // the provider's settings) is the answer alone. A newer failure that took its place while
    // it ran leaves its audio to nobody.
    if (!update_failed_dictation(session_id, end_retry)) {
      std::error_code error;
      fs::remove(*audio, error);
    }
    co_return fail(std::move(done.error()));
  }
  // Settled before the history write: the store now has no entry through which a dismissal or a
  // newer failure could delete the audio that the record names.
  settle_failed_dictation(session_id);
  log::info(kSystemTarget, "✅ The failed dictation " + session_id + " is transcribed");
  // The entry takes the plain transcript, while done->text is the final text. RecordRetry compares
  // the two and writes the final one separately if they differ.
  HistoryEntry entry{done->transcript, dictation->duration_ms, dictation->language,
                     done->model,      done->provider_id,      1,
                     session_id,       audio->string(),        std::nullopt};
  RecordRetry record(std::move(entry), done->text);
  // The queued write is awaited before the statistics and the event, so a page that reads the
  // history on that event comes after the attempt to record it. A failed write is logged by
  // RecordRetry and does not turn the retry into a failure.
  runtime::OneshotReceiver<bool> recorded = pipeline::queue_history_write(std::move(record));
  (void)co_await recorded.recv();
  co_await count_in_statistics(done->text, dictation->duration_ms, dictation->language);
  commands::emit_event("transcription_complete", {{"text", done->text}, {"success", true}});
  // Moved only here, since the record, the statistics and the event above each use the text.
  co_return std::move(done->text);
}

void register_failed_dictation_commands() {
  // Static, so the table outlives this call.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "get_failed_dictation", .body = &get_failed_dictation_body},
      {.name = "dismiss_failed_dictation", .body = &dismiss_failed_dictation_body},
      {.name = "retry_failed_dictation", .async_body = &retry_failed_dictation_body},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::transcription
