// What the queue and its workers need of the rest of the application: the clock of their waits,
// the batch dispatch, the session pool, the bubble and tray, the history. The application's
// services reach the installed recording environment; tests replace single entries.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "core/transcription_error.hpp"
#include "pipeline/front_window.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"
#include "transcription/failed_dictation.hpp"
#include "transcription/realtime_reuse.hpp"

namespace murmurpad::transcription {

// One history record of a finished dictation.
struct HistoryEntry {
  std::string text;
  std::uint64_t duration_ms = 0;
  std::string language;
  std::string model;
  std::string provider_id;
  std::uint64_t segments = 1;
  std::optional<core::SessionId> session_id;
  std::optional<std::string> audio_path;
  // The dictation's front window, read when the transcript came back; none: the record reads it.
  std::optional<pipeline::FrontWindowRead> front_window;
};

struct SystemServices {
  runtime::Clock* clock = &runtime::real_clock();
  BatchDispatcher dispatch;
  // Starts the result pipeline's tasks, which take the workers' results.
  std::function<void()> start_result_pipeline;
  // The current provider id, or nullopt while the application is not set up yet.
  std::function<std::optional<std::string>()> current_provider;
  std::function<Result<>(HistoryEntry)> record_transcription_in_history;
  std::function<void(const core::SessionId&, std::uint64_t generation)> processing_complete;
  std::function<void()> release_tray_transcribing_when_idle;
  // The front window the user dictates into, read once when a dictation's transcript comes back
  // for its history record and the result pipeline; blocks on the display and the accessibility
  // bus. None where nothing can read windows (no application): each step then reads its own.
  std::function<std::optional<pipeline::FrontWindowRead>()> read_front_window;
  // Whether a bubble exists to show a failure in (the application is set up).
  std::function<bool()> has_app;
  // Tells the user why a dictation failed for good: the error in the bubble for its time, then
  // the bubble hidden with "transcription-failed"; an error with a settings shortcut stays until
  // the user answers it.
  std::function<boost::asio::awaitable<void>(core::SessionId, core::TranscriptionError)>
      show_failure_and_hide_bubble;
  std::function<void(std::string model, std::string version)> notify_volcano_model_not_activated;
  // Keeps a dictation that failed for good, with its history copy at the path, for a retry;
  // false when it is not kept (the copy is removed then). Empty: none is kept.
  std::function<bool(FailedDictation, const std::string& audio_path)> keep_failed_dictation;
};

// Installs the history's recorder of finished dictations once (start-up); a dictation that
// finishes before that is a wiring fault and panics.
void set_history_recorder(std::function<Result<>(HistoryEntry)> recorder);
bool history_recorder_installed();
// Records a finished dictation through the installed recorder (start-up installs it before any
// dictation can finish).
Result<> record_in_history(HistoryEntry entry);

// The services of the running application.
SystemServices application_services();

}  // namespace murmurpad::transcription
