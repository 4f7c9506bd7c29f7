#include "tray/queue_monitor.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "host/app_exiting.hpp"
#include "log/log.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "runtime/timeout.hpp"
#include "sessions/session_pool.hpp"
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

// Never destroyed: a stop may come from any thread at any point of the exit.
runtime::Notify& queue_monitor_wake() {
  static runtime::Notify* const wake = new runtime::Notify();
  return *wake;
}

// Wakes the monitor at each step of a recording's life: a stop or cancel makes a session
// processing, which is what the monitor watches for.
class QueueMonitorWake final : public sessions::SessionSubscriber {
 public:
  void on_event(const sessions::SessionEvent&, const log::SpanRef&) override {
    queue_monitor_wake().notify_one();
  }
  const core::SessionId& subscriber_id() const override { return id_; }
  std::string_view subscriber_name() const override { return "QueueMonitorWake"; }

 private:
  core::SessionId id_ = "transcription_queue_monitor";
};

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
  runtime::Notify& wake = *options.wake;
  SteadyTime last_check = clock.now();
  std::optional<SteadyTime> idle_since;
  bool watching = true;
  while (options.running->load() && !options.exiting()) {
    if (!watching) {
      co_await wake.notified();
      // The first check comes a whole interval after the wake, as it does after the start.
      last_check = clock.now();
      watching = true;
      continue;
    }
    const Duration left = kQueueCheckInterval - elapsed_since(last_check, clock.now());
    if (left > Duration::zero()) {
      // A wake-up meanwhile only makes the loop look at its stop flags again.
      (void)co_await runtime::with_timeout(clock, left, wake.notified());
      continue;
    }
    last_check = clock.now();
    const bool pending = co_await options.has_pending_transcription_tasks();
    bool processing = options.any_processing();
    if (pending) {
      idle_since.reset();
      // Queued work with no session shown as processing yet: a session that has become
      // processing since the first look shows the transcribing state.
      if (!processing && options.any_processing()) {
        options.show_transcribing();
        processing = true;
      }
    } else if (!processing) {
      idle_since.reset();
    } else if (!idle_since) {
      idle_since = last_check;
    } else if (elapsed_since(*idle_since, last_check) >= kProcessingReleaseAfter) {
      options.release_transcribing();
      idle_since.reset();
    }
    watching = processing;
  }
}

void start_transcription_status_monitor() {
  log::info(kShellTrayTarget, "🚀 初始化转录状态监控系统...");
  if (!host::app_exiting() && !queue_monitor_running().exchange(true)) {
    QueueMonitorOptions options{
        .clock = &runtime::real_clock(),
        .running = &queue_monitor_running(),
        .exiting = host::app_exiting,
        .wake = &queue_monitor_wake(),
        .has_pending_transcription_tasks = process_has_pending_transcription_tasks,
        .any_processing = process_any_processing,
        .show_transcribing = [] { shell_tray().set_tray_state(TrayState::Transcribing); },
        .release_transcribing =
            [] {
              shell_tray().clear_animation_flag(TrayState::Transcribing);
              shell_tray().release_tray_state(TrayState::Transcribing);
            }};
    sessions::global_session_pool().add_subscriber(std::make_shared<QueueMonitorWake>());
    runtime::spawn_detached(runtime::global().executor(),
                            run_transcription_queue_monitor(std::move(options)));
  }
  log::info(kShellTrayTarget, "✅ 转录状态监控系统初始化完成");
}

void stop_queue_monitor() {
  queue_monitor_running().store(false);
  queue_monitor_wake().notify_one();
}

}  // namespace murmurpad::tray
