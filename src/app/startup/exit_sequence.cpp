/*
 * Runs the shut-down steps held in ExitSteps in a fixed order, ending with the log flush. Simple
 * steps run directly on the calling thread. The two that may hang are waited for with a limit: the
 * transcription shut-down through a helper thread, the mute restore through a future answered from
 * the global runtime's blocking pool. An error either of them reports is logged, and the sequence
 * goes on. Both post their work to the global runtime, so it must still be running.
 */
#include "app/startup/exit_sequence.hpp"

#include <fmt/format.h>

#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "host/app_exiting.hpp"
#include "host/log_targets.hpp"
#include "log/log.hpp"
#include "log/logging_setup.hpp"
#include "runtime/exception_text.hpp"
#include "runtime/panic.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "runtime/timeout.hpp"

namespace murmurpad::app {
namespace {

namespace asio = boost::asio;

// Calling an empty std::function would throw; backend_exit_steps, for one, leaves the tray and
// screen monitor steps empty.
void run_step(const std::function<void()>& step) {
  if (step) step();
}

// The shut-down thread's own single-threaded runtime waits for the task, so the wait never
// depends on a busy application runtime.
void wait_on_own_runtime(runtime::JoinHandle<Result<>> handle, std::chrono::milliseconds limit) {
  set_current_thread_name("transcription-shutdown");
  runtime::Runtime waiter(runtime::RuntimeOptions{.worker_threads = 1,
                                                  .blocking_threads = 1,
                                                  .worker_name = "shutdown-runtime",
                                                  .blocking_name = "shutdown-blocking"});
  // The coroutine reaches handle and limit through the lambda object, so the lambda is a named
  // local that lives until block_on returns.
  auto wait = [&handle, limit]() -> asio::awaitable<runtime::Timed<runtime::JoinResult<Result<>>>> {
    co_return co_await runtime::with_timeout(limit, handle.join());
  };
  auto waited = runtime::block_on(waiter.executor(), wait());
  waiter.shutdown();
  // The result is unwrapped in layers: block_on's own result and the time limit here, then the
  // join and the shut-down's answer. The limit is logged in fractional seconds, so 2500 ms appears
  // as 2.5s.
  if (!waited || !*waited) {
    log::warn(host::kAppShellTarget,
              fmt::format("⏱️ Transcription shutdown timed out after {}s",
                          std::chrono::duration<double>(limit).count()));
    return;
  }
  const runtime::JoinResult<Result<>>& joined = **waited;
  if (!joined) {
    log::warn(host::kAppShellTarget, "⚠️ Transcription system shutdown join error");
  } else if (!*joined) {
    log::error(host::kAppShellTarget,
               "⚠️ Failed to shutdown transcription system: " + joined->error());
  } else {
    log::info(host::kAppShellTarget, "✅ Transcription system shutdown complete");
  }
}

// The mute is restored before the log is written out, with a bound so that a hung sound server
// cannot hold the exit.
void restore_mute_bounded(const std::function<Result<>()>& restore) {
  if (!restore) return;
  // Shared, because after a timeout the posted work may still set the promise when this function
  // has returned. The work holds its own copy of restore for the same reason.
  auto outcome = std::make_shared<std::promise<Result<>>>();
  std::future<Result<>> answer = outcome->get_future();
  runtime::global().post_blocking([restore, outcome] {
    try {
      outcome->set_value(restore());
    } catch (...) {
      // Without an answer here, the wait below would run to its limit and the reason would be
      // lost.
      outcome->set_value(fail(runtime::exception_text(std::current_exception())));
    }
  });
  // Begins as the timeout error and is replaced only when an answer is ready, since get() on an
  // unready future would block without limit.
  Result<> restored = fail(fmt::format("no answer within {}s", kMuteRestoreLimit.count()));
  if (answer.wait_for(kMuteRestoreLimit) == std::future_status::ready) restored = answer.get();
  if (!restored) {
    log::warn(host::kAppShellTarget,
              "[MuteGuard] failed to unmute during cleanup: " + restored.error());
  }
  log::info(host::kAppShellTarget, "✅ 静音守卫已清理");
}

}  // namespace

// Blocks the caller, although the task itself runs on the global runtime. The join has no limit of
// its own; the bound comes from with_timeout inside the helper thread.
void await_transcription_shutdown(const std::function<asio::awaitable<Result<>>()>& shutdown,
                                  std::chrono::milliseconds limit) {
  if (!shutdown) return;
  auto handle = runtime::spawn(runtime::global().executor(), shutdown());
  try {
    std::thread waiter(wait_on_own_runtime, std::move(handle), limit);
    waiter.join();
  } catch (const std::system_error& error) {
    // Without the thread there is no bounded wait; the task runs on by itself.
    log::warn(host::kAppShellTarget,
              std::string("Failed to start the transcription shutdown wait: ") + error.what());
  }
}

void run_exit_sequence(const ExitSteps& steps) {
  host::set_app_exiting();
  run_step(steps.stop_queue_monitor);
  run_step(steps.reset_tray_state);
  run_step(steps.stop_device_monitor);
  run_step(steps.stop_screen_monitor);
  run_step(steps.unregister_all_shortcuts);
  await_transcription_shutdown(steps.shutdown_transcription, kTranscriptionShutdownLimit);
  // Runs whether the shut-down finished, failed or timed out, and is not told which.
  run_step(steps.keep_unfinished_transcriptions);
  log::info(host::kAppShellTarget, "🛑 应用退出，开始清理资源...");
  run_step(steps.release_persistent_stream);
  log::info(host::kAppShellTarget, "✅ 持续音频流已清理");
  restore_mute_bounded(steps.restore_own_mute);
  // Comes last so that messages from the steps above are written; run_app then leaves through
  // std::_Exit, which runs no destructors.
  log::flush_log_writer();
}

}  // namespace murmurpad::app
