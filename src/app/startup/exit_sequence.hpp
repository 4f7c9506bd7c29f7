// The ordered shut-down that runs when the main loop ends. It sets the process-wide exiting flag
// (host/app_exiting.hpp) first.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>

#include "runtime/result.hpp"

namespace murmurpad::app {

inline constexpr std::chrono::seconds kTranscriptionShutdownLimit{3};
// How long the exit waits for the output mute to be restored.
inline constexpr std::chrono::seconds kMuteRestoreLimit{1};

// What the exit sequence stops, in the order it stops them. Each step belongs to another
// subsystem; an empty step is skipped.
struct ExitSteps {
  std::function<void()> stop_queue_monitor;
  std::function<void()> reset_tray_state;
  std::function<void()> stop_device_monitor;
  std::function<void()> stop_screen_monitor;
  std::function<void()> unregister_all_shortcuts;
  // Runs on the asynchronous runtime; waited for at most kTranscriptionShutdownLimit and never
  // cancelled (an overdue shut-down runs on until the process ends).
  std::function<boost::asio::awaitable<Result<>>()> shutdown_transcription;
  // Right after that wait, finished or not: keeps what the transcription system could not finish.
  std::function<void()> keep_unfinished_transcriptions;
  std::function<void()> release_persistent_stream;
  // Undoes a mute of the system output that the application made itself, and nothing else: a
  // mute the user set stays. Called on the blocking pool; waited for at most kMuteRestoreLimit.
  std::function<Result<>()> restore_own_mute;
};

// The exit sequence, on the main thread: sets the exiting flag, runs the steps in order with the
// bounded waits above and their log lines, and last writes out the log file, so the file ends
// with the sequence's own records.
void run_exit_sequence(const ExitSteps& steps);

// The transcription step alone: spawns `shutdown` on the process-wide runtime and waits for it on
// a thread of its own, at most `limit`, logging the outcome.
void await_transcription_shutdown(const std::function<boost::asio::awaitable<Result<>>()>& shutdown,
                                  std::chrono::milliseconds limit);

}  // namespace murmurpad::app
