// SpeechTriggerHost: the application's TriggerHost. It turns the trigger manager's requests into
// calls of the recording sessions, the result pipeline, the focus monitor and the bubble
// (reached through TriggerHostServices), the keyboard simulator and the front-end events.
//
// Operations that drive a recording, the bubble or the pipeline start a task on the runtime and
// return at once; their outcome is only logged. The others run to completion on the caller's
// thread and do only short work, so the manager can call them with its lock held.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/trigger_host.hpp"
#include "runtime/result.hpp"

namespace murmurpad::input {

namespace asio = boost::asio;

// One-shot requests for the next session that starts; the host only sets them, the session start
// swaps them back to false (so each request is seen exactly once).
extern std::atomic<bool> ENTER_AFTER_OUTPUT_REQUESTED;
extern std::atomic<bool> EXECUTE_INSTRUCTION_REQUESTED;
// While set, a starting recording defers its start cue, its mute and its tray recording state.
extern std::atomic<bool> SHORT_PRESS_PENDING;

// How the selected text is captured for the coming dictation.
enum class SelectionCaptureMode { SelectionOnly, SelectionOrClipboard };
std::string_view log_name(SelectionCaptureMode mode);

// The bubble's phase, in the bubble's own order (values 0 to 8).
enum class BubblePhase : std::uint8_t {
  Ready,
  Recording,
  Transcribing,
  Polishing,
  Typing,
  Cancelling,
  Translating,
  PolishRejected,
  PendingOutput,
};

// A copy of a session's buffered audio.
struct SessionAudio {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
};

// What the host needs of the rest of the application; the sessions subsystem provides it.
class TriggerHostServices {
 public:
  virtual ~TriggerHostServices() = default;

  // Recording sessions.
  virtual asio::awaitable<Result<std::string>> start_voice_recording(std::string source) = 0;
  virtual asio::awaitable<Result<>> stop_voice_recording_and_transcribe() = 0;
  // Fails with "No active recording or processing to cancel" when there is nothing to cancel.
  virtual asio::awaitable<Result<>> cancel_current_recording() = 0;
  // Cancels without cue sounds and without the bubble.
  virtual asio::awaitable<void> special_trigger_silent_cancel() = 0;
  // The bubble, start cue and mute of a recording that started quietly.
  virtual asio::awaitable<void> apply_deferred_start_effects() = 0;
  // The capture stream collects samples for a recording.
  virtual bool capture_stream_recording() = 0;
  virtual bool any_session_recording() = 0;
  virtual bool any_session_processing() = 0;
  // The audio of the session the pool started last; nullopt when there is none.
  virtual std::optional<SessionAudio> current_session_audio() = 0;

  // Result pipeline: resolves a pending polish decision; true when one was pending.
  virtual asio::awaitable<Result<bool>> postprocess_and_output_text(bool reject) = 0;

  // Focus monitor: the session of the output that waits for delivery, if any.
  virtual std::optional<std::string> pending_output_session() = 0;
  virtual void clear_pending_output() = 0;
  // Empties the selection captured for the coming session.
  virtual void clear_pending_selection() = 0;
  // Starts the background capture, which leaves its result as the pending selection.
  virtual void start_selection_capture(SelectionCaptureMode mode) = 0;

  // Bubble and shortcuts.
  virtual BubblePhase bubble_phase() = 0;
  virtual asio::awaitable<Result<>> show_floating_bubble() = 0;
  virtual asio::awaitable<Result<>> hide_floating_bubble(std::string reason) = 0;
  virtual void clear_active_bubble_session(const std::string& session_id) = 0;
  virtual void unregister_escape_shortcut() = 0;
};

// The level of recorded audio, or nullopt when there is nothing to judge (no sample rate) or the
// audio is longer than `max_duration_secs`.
std::optional<RecordingAnalysis> analyze_recording(std::span<const float> samples,
                                                   std::uint32_t sample_rate,
                                                   float max_duration_secs);

// One Enter key stroke through the keyboard simulator; fails with "Failed to send Enter key: "
// and the cause, or with the simulator's creation error.
Result<> simulate_enter_key();

class SpeechTriggerHost final : public TriggerHost {
 public:
  // Spawned work runs on `executor`.
  SpeechTriggerHost(std::shared_ptr<TriggerHostServices> services, asio::any_io_executor executor);

  bool is_recording() override;
  void mark_execute_instruction(TriggerAction action) override;
  void capture_selection(TriggerAction action) override;
  void start_recording() override;
  void stop_recording() override;
  void toggle_recording() override;
  void cancel_recording() override;
  void request_enter_after_output() override;
  void send_enter_key() override;
  void send_reset_key(ResetKey key) override;
  bool is_busy() override;
  void silent_cancel() override;
  void set_short_press_pending() override;
  void show_bubble_after_short_press() override;
  void show_bubble() override;
  std::optional<RecordingAnalysis> analyze_current_recording(float max_duration_secs) override;
  void emit_enter_key_pressed() override;

  // The capture step, also used directly by the shortcut handler: empties the pending selection
  // and starts the capture in the background.
  void begin_selection_capture(SelectionCaptureMode mode);

 private:
  std::shared_ptr<TriggerHostServices> services_;
  asio::any_io_executor executor_;
};

}  // namespace murmurpad::input
