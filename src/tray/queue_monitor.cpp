#include "tray/queue_monitor.hpp"

#include <optional>
#include <utility>

#include "log/log.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "sessions/session_pool.hpp"
#include "shell/shutdown.hpp"
#include "transcription/transcription_system.hpp"
#include "tray/tray_process.hpp"

namespace murmurpad::tray {
namespace {

using SteadyTime = runtime::Clock::SteadyTime;
using Duration = runtime::Clock::Duration;

// A clock that went backwards counts as no time.
Duration elapsed_since(SteadyTime earlier, SteadyTime now) {
  return now > earlier ? now - earlier : Duration::zero();
}

std::atomic<bool>& queue_monitor_running() {
  static std::atomic<bool> running{false};
  return running;
}

asio::awaitable<bool> process_has_pending_transcription_tasks() {
  co_return co_await transcription::global_transcription_manager()
      .has_pending_transcription_tasks();
}

bool process_any_processing() {
  return sessions::global_session_pool().any_in_state(sessions::SessionState::Processing);
}

}  // namespace

asio::awaitable<void> run_transcription_queue_monitor(QueueMonitorOptions options) {
  runtime::Clock& clock = *options.clock;
  SteadyTime last_check = clock.now();
  std::optional<SteadyTime> idle_since;
  while (options.running->load() && !options.exiting()) {
    if (elapsed_since(last_check, clock.now()) >= kQueueCheckInterval) {
      last_check = clock.now();
      const bool pending = co_await options.has_pending_transcription_tasks();
      const bool processing = options.any_processing();
      if (pending) {
        idle_since.reset();
        // Queued work with no session shown as processing yet: a session that has become
        // processing since the first look shows the transcribing state.
        if (!processing && options.any_processing()) options.show_transcribing();
      } else if (!processing) {
        idle_since.reset();
      } else if (!idle_since) {
        idle_since = last_check;
      } else if (elapsed_since(*idle_since, last_check) >= kProcessingReleaseAfter) {
        options.release_transcribing();
        idle_since.reset();
      }
    }
    co_await clock.sleep_for(kQueueMonitorPause);
  }
}

void start_transcription_status_monitor() {
  log::info(kShellTrayTarget, "🚀 初始化转录状态监控系统...");
  if (!shell::app_exiting() && !queue_monitor_running().exchange(true)) {
    QueueMonitorOptions options{
        .clock = &runtime::real_clock(),
        .running = &queue_monitor_running(),
        .exiting = shell::app_exiting,
        .has_pending_transcription_tasks = process_has_pending_transcription_tasks,
        .any_processing = process_any_processing,
        .show_transcribing = [] { shell_tray().set_tray_state(TrayState::Transcribing); },
        .release_transcribing =
            [] {
              shell_tray().clear_animation_flag(TrayState::Transcribing);
              shell_tray().release_tray_state(TrayState::Transcribing);
            }};
    runtime::spawn_detached(runtime::global().executor(),
                            run_transcription_queue_monitor(std::move(options)));
  }
  log::info(kShellTrayTarget, "✅ 转录状态监控系统初始化完成");
}

void stop_queue_monitor() {
  queue_monitor_running().store(false);
}

}  // namespace murmurpad::tray
