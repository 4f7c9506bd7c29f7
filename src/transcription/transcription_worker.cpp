// One worker of the transcription system: it takes a task from the queue, transcribes it (the
// realtime text or the batch dispatch), and hands the result on, retries it later, rescues it
// with the realtime preview, or gives the session up.
#include <chrono>

#include "core/pipeline_cancel.hpp"
#include "log/log.hpp"
#include "pipeline/history_writes.hpp"
#include "pipeline/result_processor_state.hpp"
#include "pipeline/session_output_order.hpp"
#include "runtime/blocking.hpp"
#include "runtime/clock.hpp"
#include "sessions/trace_context.hpp"
#include "transcription/error_handling.hpp"
#include "transcription/failed_dictation.hpp"
#include "transcription/log_targets.hpp"
#include "transcription/transcription_system.hpp"
#include "transcription/unfinished_dictations.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::transcription {
namespace {

using Shared = GlobalTranscriptionManager::Shared;

std::string worker_name(std::size_t worker_id) {
  return "Worker " + std::to_string(worker_id);
}

// Whether a failed task may succeed when tried again, by the recording's length and the failure.
bool retry_wanted(const TranscriptionTask& task, const std::string& error_text) {
  if (task.duration_ms <= 1999) return false;
  if (task.duration_ms < 5000) return error_text.find("NetworkTimeout") != std::string::npos;
  for (const std::string& name : task.retryable_errors) {
    if (error_text.find(name) != std::string::npos) return true;
  }
  return false;
}

// "2.0" for a Seed ASR model, "1.0" for a big ASR model the account has not activated.
std::optional<std::string> volcano_model_version(const std::string& error_text) {
  const bool refused = (error_text.find("resourceId") != std::string::npos &&
                        error_text.find("is not allowed") != std::string::npos) ||
                       error_text.find("requested resource not granted") != std::string::npos;
  if (!refused) return std::nullopt;
  if (error_text.find("seedasr") != std::string::npos) return "2.0";
  if (error_text.find("bigasr") != std::string::npos) return "1.0";
  return std::nullopt;
}

pipeline::TranscriptionResultMessage result_message(const TranscriptionTask& task, std::string text,
                                                    std::string model, bool native_translation,
                                                    std::chrono::nanoseconds elapsed) {
  pipeline::TranscriptionResultMessage message;
  message.text = std::move(text);
  message.meta.language = task.request.language;
  message.meta.model = std::move(model);
  message.meta.translation_target = task.request.target_language;
  message.meta.request_id = task.request_id;
  message.elapsed = elapsed;
  message.meta.start_time = task.recording_start_time;
  message.meta.task_id = task.task_id;
  message.meta.session_id = task.session_id;
  message.segment_index = task.segment_index;
  message.meta.segment_count = task.total_segments;
  message.meta.duration_ms = task.duration_ms;
  message.is_last_segment = task.is_last_segment();
  message.meta.skip_translation = native_translation;
  return message;
}

void remove_history_copy(const TranscriptionTask& task) {
  if (!task.history_audio_path) return;
  std::error_code ec;
  std::filesystem::remove(*task.history_audio_path, ec);
  (void)settle_unfinished_dictation(*task.history_audio_path);
}

using WindowRead = runtime::JoinHandle<std::optional<pipeline::FrontWindowRead>>;

boost::asio::awaitable<std::optional<pipeline::FrontWindowRead>> read_window(
    std::function<std::optional<pipeline::FrontWindowRead>()> read_front_window) {
  auto read = co_await runtime::run_blocking(std::move(read_front_window));
  if (!read) co_return std::nullopt;
  co_return std::move(*read);
}

// The window the user dictates into, read once for the last segment while the service
// transcribes it, so that the text does not wait for the read when it comes back: the history
// record, the style match and the polishing request of the dictation all take this read.
std::optional<WindowRead> start_window_read(const Shared& shared, bool last) {
  if (!last || !shared.services.read_front_window) return std::nullopt;
  return runtime::spawn(shared.executor, read_window(shared.services.read_front_window));
}

boost::asio::awaitable<std::optional<pipeline::FrontWindowRead>> window_of(
    std::optional<WindowRead> read) {
  if (!read) co_return std::nullopt;
  auto joined = co_await read->join();
  if (!joined) co_return std::nullopt;
  co_return std::move(*joined);
}

// The session-level end of a task whose text was found (success or rescue). The history record
// is queued, not waited for: the result goes on to be typed meanwhile, and the pipeline's update
// of the record queues behind it.
void finish_session(const Shared& shared, const TranscriptionTask& task, const std::string& text,
                    const std::string& model,
                    const std::optional<pipeline::FrontWindowRead>& window,
                    const log::SpanRef& span) {
  shared.services.processing_complete(task.session_id, task.generation);
  // An exit that gave up waiting has recorded the dictation already, without its text.
  if (task.history_audio_path && !settle_unfinished_dictation(*task.history_audio_path)) {
    log::warn(kSystemTarget, "Transcript came back after the exit recorded its dictation", {},
              span);
    return;
  }
  HistoryEntry entry{text,
                     task.duration_ms,
                     task.request.language,
                     model,
                     task.request.provider_id,
                     task.total_segments,
                     task.session_id,
                     task.history_audio_path,
                     window};
  (void)pipeline::queue_history_write([record = shared.services.record_transcription_in_history,
                                       entry = std::move(entry), span]() mutable {
    if (Result<> recorded = record(std::move(entry)); !recorded) {
      log::error(kSystemTarget, "历史记录失败: " + recorded.error(), {}, span);
    }
  });
  cleanup_unconsumed_realtime_result();
}

// A text found for the task: the provider's transcript, or the realtime preview that rescues a
// failed one. The two differ only in what the log calls them.
struct FoundText {
  std::string text;
  std::string model;
  bool native_translation = false;
  const char* dropped_line;  // logged with the session id when the session was cancelled
  const char* failed_line;   // logged with the error when the pipeline refuses the result
};

// Hands a found text on: its session ends for the worker (history record queued) and, unless the
// session was cancelled meanwhile, the result goes to the result pipeline.
boost::asio::awaitable<void> deliver_text(std::shared_ptr<Shared> shared,
                                          const TranscriptionTask& task, FoundText found,
                                          std::chrono::nanoseconds elapsed,
                                          std::optional<WindowRead> window_read,
                                          const std::string& worker, const log::SpanRef& span) {
  TranscriptionStats& stats = shared->stats;
  const SystemServices& services = shared->services;
  const bool last = task.is_last_segment();
  auto message = result_message(task, found.text, found.model, found.native_translation, elapsed);
  message.meta.front_window = co_await window_of(std::move(window_read));
  stats.completed_tasks.fetch_add(1);
  if (last) {
    stats.pending_recordings.fetch_sub(1);
    finish_session(*shared, task, found.text, found.model, message.meta.front_window, span);
  }
  stats.active_tasks.fetch_sub(1);
  if (co_await pipeline::is_session_cancelled(task.session_id)) {
    log::info(kSystemTarget, found.dropped_line + task.session_id, {}, span);
    if (last) services.release_tray_transcribing_when_idle();
    co_return;
  }
  Result<> sent = co_await pipeline::result_processor_enqueue(std::move(message));
  if (!sent) log::error(kSystemTarget, worker + found.failed_line + sent.error(), {}, span);
}

// Puts a task back into the queue once its retry is due; a cancelled session or a shutdown in the
// meantime drops it, ending the session as a failure would.
boost::asio::awaitable<void> requeue_after_delay(std::shared_ptr<Shared> shared,
                                                 TranscriptionTask task, log::SpanRef span) {
  co_await shared->services.clock->sleep_for(kRetryDelay);
  if (shared->shutdown_flag.load()) co_return;
  const bool cancelled = co_await pipeline::is_session_cancelled(task.session_id);
  if (cancelled) {
    log::info(kSystemTarget,
              "[TRANSCRIPTION SYSTEM] Dropping retry for cancelled session " + task.session_id, {},
              span);
    if (task.is_last_segment()) {
      shared->stats.pending_recordings.fetch_sub(1);
      shared->services.processing_complete(task.session_id, task.generation);
      shared->services.release_tray_transcribing_when_idle();
    }
    remove_history_copy(task);
    co_return;
  }
  task.retries += 1;
  (void)shared->sender.send(std::move(task));
}

// Keeps a dictation that failed for good, with its history copy, for the user to retry.
bool keep_for_retry(const SystemServices& services, const TranscriptionTask& task,
                    const core::TranscriptionError& error) {
  if (!services.keep_failed_dictation || !task.history_audio_path) return false;
  FailedDictation dictation;
  dictation.session_id = task.session_id;
  dictation.duration_ms = task.duration_ms;
  dictation.language = task.request.language;
  dictation.failed_at_ms = runtime::unix_millis();
  dictation.reason = describe_transcription_error(error).reason;
  return services.keep_failed_dictation(std::move(dictation), *task.history_audio_path);
}

boost::asio::awaitable<void> give_up_session(std::shared_ptr<Shared> shared, TranscriptionTask task,
                                             core::TranscriptionError error) {
  co_await pipeline::cancel_session_output(task.session_id);
  co_await shared->services.show_failure_and_hide_bubble(task.session_id, std::move(error));
}

boost::asio::awaitable<void> process_task(std::size_t worker_id, std::shared_ptr<Shared> shared,
                                          TranscriptionTask task, log::SpanRef span) {
  TranscriptionStats& stats = shared->stats;
  const SystemServices& services = shared->services;
  const std::string& session_id = task.session_id;
  const bool last = task.is_last_segment();
  const std::string worker = worker_name(worker_id);

  const bool skipped = co_await pipeline::is_session_cancelled(session_id);
  if (skipped) {
    log::info(kSystemTarget,
              "[TRANSCRIPTION SYSTEM] Skip cancelled session " + session_id + " (segment " +
                  std::to_string(task.segment_index + 1) + "/" +
                  std::to_string(task.total_segments) + ")",
              {}, span);
    if (last) {
      stats.pending_recordings.fetch_sub(1);
      services.processing_complete(session_id, task.generation);
      services.release_tray_transcribing_when_idle();
    }
    remove_history_copy(task);
    co_return;
  }
  co_await pipeline::mark_session_processing_started(session_id);
  stats.active_tasks.fetch_add(1);
  const auto start = services.clock->system_now();
  const log::SpanRef processing =
      log::make_span(log::Level::info, std::string(kSystemTarget), "process_transcription_task",
                     {{"request_id", task.request_id.value_or("none")},
                      {"session_id", session_id},
                      {"task_id", std::to_string(task.task_id)},
                      {"provider", task.request.provider_id}},
                     span);
  std::optional<WindowRead> window_read = start_window_read(*shared, last);
  TaskResult outcome = co_await transcribe_with_realtime_or_batch(task, services.clock,
                                                                  services.dispatch, processing);
  const auto elapsed = std::max(
      std::chrono::nanoseconds(0),
      std::chrono::duration_cast<std::chrono::nanoseconds>(services.clock->system_now() - start));
  stats.total_processing_ms.fetch_add(whole_millis(elapsed));

  if (outcome) {
    log::info(kSystemTarget,
              "[RESULT PIPELINE] " + worker + " transcription success: session_id=" + session_id +
                  ", provider_id='" + task.request.provider_id + "', model='" + task.request.model +
                  "', source=" + (outcome->from_realtime ? "realtime" : "batch") +
                  ", len=" + std::to_string(unicode::scalar_count(outcome->text)) + " chars",
              {}, span);
    FoundText found{
        .text = std::move(outcome->text),
        .model = task.request.model,
        .native_translation = outcome->native_translation,
        .dropped_line =
            "[TRANSCRIPTION SYSTEM] Dropping transcription result for cancelled session ",
        .failed_line = " failed to process result: "};
    co_await deliver_text(shared, task, std::move(found), elapsed, std::move(window_read), worker,
                          span);
    co_return;
  }

  const std::string error_text = core::debug_text(outcome.error());
  const bool retry = retry_wanted(task, error_text) && task.retries < kMaxRetries;
  if (!retry) {
    if (std::optional<RealtimeFinalResult> rescue = promote_realtime_preview_to_final(session_id)) {
      log::warn(kSystemTarget,
                "[RESULT PIPELINE] " + worker + " fallback to realtime preview after error " +
                    error_text + ": session_id=" + session_id +
                    ", len=" + std::to_string(unicode::scalar_count(rescue->text)) + " chars",
                {}, span);
      FoundText found{
          .text = std::move(rescue->text),
          .model = std::move(rescue->model),
          .native_translation = false,
          .dropped_line =
              "[TRANSCRIPTION SYSTEM] Dropping realtime fallback for cancelled session ",
          .failed_line = " failed to process fallback result: "};
      co_await deliver_text(shared, task, std::move(found), elapsed, std::move(window_read), worker,
                            span);
      co_return;
    }
  }

  log::error(kSystemTarget, worker + " transcription failed: " + error_text, {}, span);
  if (std::optional<std::string> version = volcano_model_version(error_text)) {
    services.notify_volcano_model_not_activated(task.request.model, *version);
  }
  stats.failed_tasks.fetch_add(1);
  const bool cancelled = co_await pipeline::is_session_cancelled(session_id);
  // A task that will be tried again stays pending: its recording is not over yet.
  bool kept = false;
  if (last && !retry) {
    stats.pending_recordings.fetch_sub(1);
    services.processing_complete(session_id, task.generation);
    if (!cancelled && services.has_app()) {
      kept = keep_for_retry(services, task, outcome.error());
      runtime::spawn_detached(shared->executor, give_up_session(shared, task, outcome.error()));
    }
    services.release_tray_transcribing_when_idle();
  }
  stats.active_tasks.fetch_sub(1);
  if (cancelled) {
    log::info(kSystemTarget,
              "[TRANSCRIPTION SYSTEM] Cancelled session " + session_id +
                  "; skipping retry/error handling",
              {}, span);
    if (last) {
      if (retry) {
        stats.pending_recordings.fetch_sub(1);
        services.processing_complete(session_id, task.generation);
      }
      services.release_tray_transcribing_when_idle();
    }
    remove_history_copy(task);
    co_return;
  }
  if (retry) {
    runtime::spawn_detached(shared->executor, requeue_after_delay(shared, std::move(task), span));
  } else if (kept) {
    // No longer unfinished: the copy stays, as the failed dictation's.
    (void)settle_unfinished_dictation(*task.history_audio_path);
  } else if (last) {
    remove_history_copy(task);
  }
}

// The task's own span under the worker's; a task without a request id gets a fresh one.
log::SpanRef task_span(const TranscriptionTask& task, const log::SpanRef& worker) {
  return log::make_span(log::Level::info, std::string(kSystemTarget), "transcription_task",
                        {{"request_id", task.request_id.value_or(sessions::new_uuid_text())},
                         {"session_id", task.session_id},
                         {"task_id", std::to_string(task.task_id)},
                         {"segment_index", std::to_string(task.segment_index)},
                         {"total_segments", std::to_string(task.total_segments)},
                         {"provider", task.request.provider_id}},
                        worker);
}

}  // namespace

boost::asio::awaitable<void> transcription_worker(std::size_t worker_id,
                                                  std::shared_ptr<Shared> shared) {
  const log::SpanRef span =
      log::make_span(log::Level::info, std::string(kSystemTarget), "transcription_worker",
                     {{"worker_id", std::to_string(worker_id)}});
  log::info(kSystemTarget, "Transcription worker " + std::to_string(worker_id) + " started", {},
            span);
  while (!shared->shutdown_flag.load()) {
    QueueEntry entry;
    {
      runtime::AsyncMutex::Guard guard = co_await shared->receiver_lock.lock();
      auto received = co_await shared->receiver.recv();
      if (!received) break;
      entry = std::move(*received);
    }
    // Tasks still queued at shutdown are left alone.
    if (!entry || shared->shutdown_flag.load()) continue;
    log::SpanRef task = task_span(*entry, span);
    co_await process_task(worker_id, shared, std::move(*entry), std::move(task));
  }
  log::info(kSystemTarget, "Transcription worker " + std::to_string(worker_id) + " stopped", {},
            span);
}

}  // namespace murmurpad::transcription
