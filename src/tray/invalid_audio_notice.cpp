/*
 * Warns the user that a recording held no usable sound, through the main window if there is one
 * and through the log if not. `SessionTray` binds the process's services, tray, clock and executor
 * into an `InvalidAudioNotice`, and the free function works only from that struct. The second
 * tooltip refresh runs as a detached task, so the call returns without waiting for it.
 */
#include "tray/invalid_audio_notice.hpp"

#include "core/ui_language.hpp"
#include "core/ui_texts.hpp"
#include "log/log.hpp"
#include "runtime/task.hpp"
#include "tray/tray_process.hpp"

namespace murmurpad::tray {
namespace {

// The shared pointer keeps the tray instance alive through the sleep; the clock is a plain pointer
// and must outlive it.
asio::awaitable<void> refresh_tooltip_later(std::shared_ptr<TrayInstance> tray,
                                            runtime::Clock* clock) {
  co_await clock->sleep_for(kTooltipRefreshDelay);
  tray->schedule_tray_tooltip_update();
}

}  // namespace

void notify_invalid_audio(const InvalidAudioNotice& notice) {
  const std::string title =
      core::translate_ui_text("notification.invalid_audio.title", core::current_ui_language());
  const std::string body =
      core::translate_ui_text("notification.invalid_audio.body", core::current_ui_language());
  if (notice.main_window_exists()) {
    notice.show_notification({{"title", title}, {"body", body}});
  } else {
    log::info(kSpeechTrayTarget, "通知 - " + title + ": " + body);
  }
  notice.tray->schedule_tray_tooltip_update();
  runtime::spawn_detached(notice.executor, refresh_tooltip_later(notice.tray, notice.clock));
}

void SessionTray::notify_invalid_audio() {
  // Both callbacks hold their own reference to the services, which may be null: then no main
  // window is reported and only the log line is written.
  const std::shared_ptr<TrayServices> services = tray_actions()->services;
  InvalidAudioNotice notice{
      .main_window_exists = [services] { return services && services->main_window_exists(); },
      .show_notification =
          [services](const nlohmann::ordered_json& payload) {
            (void)services->emit_to_main_window("show-notification",
                                                nlohmann::json::parse(payload.dump()));
          },
      .tray = tray_.shared_from_this(),
      .clock = &tray_.clock(),
      .executor = tray_.executor()};
  tray::notify_invalid_audio(notice);
}

}  // namespace murmurpad::tray
