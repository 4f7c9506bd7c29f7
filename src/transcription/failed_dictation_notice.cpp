// How the failure of the kept dictation reaches the user: the bubble's persistent error while the
// bubble shows that dictation (the page adds Retry to it), else a desktop notification whose
// action retries it.
#include <optional>
#include <string>

#include "host/desktop.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "sessions/session_services.hpp"
#include "transcription/failed_dictation.hpp"
#include "transcription/log_targets.hpp"

namespace murmurpad::transcription {
namespace {

// Started from a click, with nobody waiting for its result, so a failure is only logged. The
// notification may be old: if another dictation has taken the place by then, the retry answers
// with an error and changes nothing.
boost::asio::awaitable<void> retry_from_notification(core::SessionId session_id) {
  Result<std::string> done = co_await retry_failed_dictation(session_id);
  if (!done) log::warn(kErrorTarget, "Retry from the notification failed: " + done.error());
}

// The job for run_blocking. It owns its message, id and executor and so depends on nothing in the
// coroutine that made it.
struct NotifyFailure {
  NotifyFailure(std::string message_value, core::SessionId session_value,
                boost::asio::any_io_executor executor_value)
      : message(std::move(message_value)),
        session_id(std::move(session_value)),
        executor(std::move(executor_value)) {}
  Result<> operator()() const {
    host::NotificationWithAction notification;
    notification.title = localized_text("failed_dictation.notification_title");
    notification.body = message;
    notification.action_label = localized_text("failed_dictation.retry");
    // Captures copies instead of this, because the click can come after the job is gone. The
    // handler only starts the retry on the executor and returns at once.
    notification.on_action = [session = session_id, executor = executor] {
      runtime::spawn_detached(executor, retry_from_notification(session));
    };
    return host::show_system_notification(notification);
  }
  std::string message;
  core::SessionId session_id;
  boost::asio::any_io_executor executor;
};

}  // namespace

boost::asio::awaitable<bool> tell_failed_dictation(std::string context, ErrorNotice notice,
                                                   core::SessionId session_id) {
  const std::int64_t now = runtime::unix_millis();
  const ErrorReason reason = notice.reason;
  (void)update_failed_dictation(session_id, [&](FailedDictation& dictation) {
    dictation.reason = reason;
    dictation.failed_at_ms = now;
    // Cleared before anything is shown: the flag is still set when a retry fails, and start_retry
    // would refuse a click on the Retry offered below.
    dictation.retrying = false;
    return true;
  });
  sessions::Env env = sessions::recording_environment();
  // The bubble still shows the dictation: nothing hid it, no other recording took it.
  const bool in_bubble =
      env->bubble->visible() && env->bubble->get_active_bubble_session() == session_id;
  if (in_bubble) {
    log::info(kErrorTarget,
              "🔔 [" + context + "] Showing persistent error bubble (requires acknowledgment)");
    // The message is copied, not moved, because the notification needs it if the bubble fails.
    Result<> shown = co_await env->bubble->show_clickable_bubble(
        session_id, notice.message, std::string("error"), std::move(notice.action));
    if (shown) {
      // No hide reason is passed, so the bubble keeps the error. The answer still comes only after
      // the update's display time.
      co_await emit_transcription_error_update(std::move(notice.message), session_id, std::nullopt);
      co_return true;
    }
    log::warn(kErrorTarget, "Failed to show persistent error bubble: " + shown.error());
  }
  log::info(kErrorTarget, "🔔 [" + context + "] The bubble does not show dictation " + session_id +
                              ": telling its failure in a notification");
  NotifyFailure notify(notice.message, session_id, env->executor);
  Result<Result<>> sent = co_await runtime::run_blocking(std::move(notify));
  // Two results are nested: the outer one says whether the job ran, the inner one whether the
  // notification was shown. The log takes the text of whichever failed.
  if (!sent || !*sent) {
    log::warn(kErrorTarget,
              "Failed to notify the failed dictation: " + (sent ? sent->error() : sent.error()));
  }
  co_return false;
}

}  // namespace murmurpad::transcription
