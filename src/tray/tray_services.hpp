// What the tray's menu actions need of other subsystems, as one interface: recording control,
// re-transcription, the provider, language and target saves, the update check, usage reports,
// achievements, the quit dialog, text output and the main window.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/ui_texts.hpp"
#include "runtime/result.hpp"

namespace murmurpad::tray {

namespace asio = boost::asio;

class TrayServices {
 public:
  virtual ~TrayServices() = default;

  virtual bool is_recording_active() = 0;
  // Whether any session of the process's pool is being transcribed.
  virtual bool is_processing_active() = 0;
  virtual asio::awaitable<Result<>> toggle_recording() = 0;
  virtual asio::awaitable<Result<>> stop_recording_if_active() = 0;
  virtual asio::awaitable<Result<>> cancel_current_recording() = 0;
  // The re-transcribed text, by `provider` (the current one when none).
  virtual asio::awaitable<Result<std::string>> retranscribe_last_audio(
      std::optional<std::string> provider, float temperature) = 0;

  virtual asio::awaitable<Result<>> save_api_provider(std::string provider) = 0;
  virtual asio::awaitable<Result<>> save_input_language(std::string code) = 0;
  virtual asio::awaitable<Result<>> save_translation_target_language(std::string code) = 0;
  virtual asio::awaitable<Result<>> trigger_frontend_update_check() = 0;
  virtual void track_tray_action(std::string action, bool success, nlohmann::json parameters) = 0;
  // The ids of the achievement notifications now marked as seen.
  virtual asio::awaitable<Result<std::vector<std::string>>> consume_pending_achievements() = 0;
  // Shows the dialog; the user's choice quits (request_app_exit) or not.
  virtual void run_quit_confirmation_dialog(core::QuitConfirmationTexts texts) = 0;

  virtual bool has_pending_output() = 0;
  // Types or pastes the text as it stands.
  virtual asio::awaitable<Result<>> inject_text(std::string text) = 0;
  virtual asio::awaitable<Result<>> hide_bubble(std::string reason) = 0;

  // The main window ("main"): whether it exists, show and focus it, emit to it.
  virtual bool main_window_exists() = 0;
  virtual Result<> show_main_window() = 0;
  virtual Result<> emit_to_main_window(std::string event, nlohmann::json payload) = 0;
  virtual Result<> emit_event(std::string event, nlohmann::json payload) = 0;
  virtual Result<> open_url(std::string url) = 0;
  // Asks the application to exit with the code (posted to the main thread).
  virtual Result<> exit_application(int code) = 0;
  // Clears the flag that keeps the transcription-queue monitor running.
  virtual void stop_queue_monitor() = 0;
};

}  // namespace murmurpad::tray
