// What the status item's menu and its middle click do: show the main window, open the web
// pages, control the recording, switch the provider or the translation target, re-transcribe,
// paste the last result, check for updates and quit. The handlers run on the main thread and
// return at once; whatever waits runs as a task, and every action ends with a usage report.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "tray/tray_services.hpp"
#include "tray/tray_state.hpp"

namespace murmurpad::tray {

// The web pages the menu opens; https build settings (anything else is refused).
struct TrayPages {
  std::string discord;
  std::string wechat_group;
  std::string support_chinese;
  std::string support;
};
TrayPages default_tray_pages();

// The single-precision temperature of a menu re-transcription.
inline constexpr float kRetranscribeTemperature = 0.3F;

struct TrayActions {
  std::shared_ptr<TrayServices> services;
  core::AppState state;
  std::shared_ptr<TrayInstance> shell;
  asio::any_io_executor executor;
  TrayPages pages = default_tray_pages();
};
using TrayActionsRef = std::shared_ptr<const TrayActions>;

void handle_tray_menu_event(const TrayActionsRef& actions, std::string_view id);
// The status item's click action: stops a running recording, else nothing.
void handle_tray_click(const TrayActionsRef& actions);
// Sets the exiting flag, stops the queue monitor, resets the shell tray, posts the exit (code 0).
void request_app_exit(const TrayActions& actions);

// The user's answer to the quit confirmation (the chosen button's text; none when the dialog was
// closed otherwise): the first button turns the memory release on and quits, the second quits,
// anything else keeps the application running.
void answer_quit_confirmation(const TrayActions& actions, const core::QuitConfirmationTexts& texts,
                              const std::optional<std::string>& answer);

// The last result pasted into the focused application (after hiding a pending output), or
// "No transcription result available to paste" / the output's error.
asio::awaitable<Result<std::string>> paste_last_transcription_result(
    std::shared_ptr<TrayServices> services, core::AppState state);

}  // namespace murmurpad::tray
