// Shortcut services that record what the press handling asks of the sessions, the pipeline, the
// focus monitor and the bubble. A start makes the fake record, a stop or cancel ends it.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "commands/command_request.hpp"
#include "input/shortcut_press.hpp"

namespace murmurpad::input {

class FakeShortcutServices final : public ShortcutServices {
 public:
  asio::awaitable<Result<std::string>> start_voice_recording(std::string source) override;
  asio::awaitable<Result<>> stop_voice_recording_and_transcribe() override;
  asio::awaitable<Result<>> cancel_current_recording() override;
  asio::awaitable<void> special_trigger_silent_cancel() override;
  asio::awaitable<void> apply_deferred_start_effects() override;
  bool capture_stream_recording() override { return false; }
  bool any_session_recording() override { return recording; }
  bool any_session_processing() override { return processing; }
  std::optional<SessionAudio> current_session_audio() override { return audio; }
  asio::awaitable<Result<bool>> postprocess_and_output_text(bool reject) override;
  std::optional<std::string> pending_output_session() override;
  void clear_pending_output() override;
  void clear_pending_selection() override {}
  void start_selection_capture(SelectionCaptureMode) override {}
  BubblePhase bubble_phase() override { return phase; }
  asio::awaitable<Result<>> show_floating_bubble() override;
  asio::awaitable<Result<>> hide_floating_bubble(std::string reason) override;
  void clear_active_bubble_session(const std::string& id) override;
  void unregister_escape_shortcut() override {}

  asio::awaitable<Result<std::string>> toggle_recording(std::string source) override;
  asio::awaitable<Result<std::string>> stop_recording_if_active() override;
  asio::awaitable<Result<std::string>> silent_cancel_recording(std::string reason) override;
  asio::awaitable<bool> has_pending_transcription_tasks() override { co_return false; }
  asio::awaitable<bool> has_pending_outputs() override { co_return false; }
  bool recording_in_app_state() override { return false; }
  void add_shortcut_start_token() override { marks.push_back("token"); }
  void set_pending_style_mode(core::StyleMode) override { marks.push_back("style"); }
  void set_pending_shortcut_mode(core::ShortcutMode) override { marks.push_back("mode"); }
  void reset_pending_start_marks() override { marks.push_back("reset"); }
  asio::awaitable<Result<>> show_bubble_notice(std::string text) override;
  std::optional<PendingOutputText> pending_output() override { return pending; }
  asio::awaitable<Result<>> inject_text(std::string text) override;
  Result<LastHistoryText> last_history_text() override { return history; }

  bool recording = false;
  bool processing = false;
  bool fail_start = false;
  bool fail_inject = false;
  bool polish_pending = false;
  // Awaited by a start between its call and the recording it begins, as the sessions' start
  // awaits the audio stream; none by default.
  std::function<asio::awaitable<void>()> while_starting;
  BubblePhase phase = BubblePhase::Ready;
  std::optional<SessionAudio> audio;
  std::optional<PendingOutputText> pending;
  Result<LastHistoryText> history = LastHistoryText{};
  std::vector<std::string> calls;
  std::vector<std::string> marks;

  // The calls so far, for a test thread reading while the runtime's threads add to them.
  std::vector<std::string> snapshot() const;

 private:
  void record(std::string call);
  mutable std::mutex mutex_;
};

// Runs one front-end command through the dispatcher in this process and waits for its answer.
commands::CommandAnswer call_command(std::string name,
                                     nlohmann::json args = nlohmann::json::object());

}  // namespace murmurpad::input
