// The transcription-queue monitor: a task that looks at the transcription queue and the session
// pool about once a second and takes the transcribing state off the tray when a session has
// shown as processing for 2.5 seconds while the queue holds no work (a session whose result never
// came would otherwise spin the icon for good).
//
// Only a processing session gives it anything to do, so once a check finds none it sleeps without
// a timer until its wake-up signal: each step of a recording's life and each stop give one. An
// idle application thus never wakes for it, and a quit ends it at once.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>

#include "runtime/clock.hpp"
#include "runtime/notify.hpp"

namespace murmurpad::tray {

namespace asio = boost::asio;

inline constexpr auto kQueueCheckInterval = std::chrono::seconds(1);
inline constexpr auto kProcessingReleaseAfter = std::chrono::milliseconds(2500);

struct QueueMonitorOptions {
  runtime::Clock* clock = nullptr;
  // The monitor runs while this is set and `exiting` answers false.
  std::atomic<bool>* running = nullptr;
  std::function<bool()> exiting;
  // Notified when a session changes state and when the monitor is to stop.
  runtime::Notify* wake = nullptr;
  std::function<asio::awaitable<bool>()> has_pending_transcription_tasks;
  std::function<bool()> any_processing;
  // Shows the transcribing state (a session became processing while the queue held work).
  std::function<void()> show_transcribing;
  // Clears the transcribing animation's flag, then releases the transcribing state.
  std::function<void()> release_transcribing;
};

asio::awaitable<void> run_transcription_queue_monitor(QueueMonitorOptions options);

// The process's monitor over the shell instance of the tray, the transcription manager's queue
// and the session pool. Start-up starts it once (not once the application is exiting); the exit
// and the tray's quit stop it.
void start_transcription_status_monitor();
void stop_queue_monitor();

}  // namespace murmurpad::tray
