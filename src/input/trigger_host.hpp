// TriggerHost: everything the trigger manager asks of the application. The manager knows nothing
// of recordings, bubbles or text output; it only calls these operations.
//
// Contract: the manager calls every operation while it holds its own lock, from input threads and
// timer tasks. An implementation therefore never takes the manager's lock and never waits for
// anything that could need it: start_recording, stop_recording, toggle_recording,
// cancel_recording, silent_cancel, show_bubble_after_short_press and show_bubble start their work
// in the background and return at once; the others do only short work (flags, simulated keys, an
// event, one copy of the recorded samples). Failures are logged by the implementation; none is
// reported to the manager.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "input/trigger_model.hpp"

namespace murmurpad::input {

// The key pressed once after a long press of certain trigger sources.
enum class ResetKey : std::uint8_t { CapsLock, Shift };
std::string_view log_name(ResetKey key);  // "CapsLock", "Shift"

// The level of the audio recorded so far in the current session.
struct RecordingAnalysis {
  std::uint64_t sample_count = 0;
  float duration_secs = 0;  // sample_count / sample_rate, both as floats first
  float rms = 0;            // 0 for no samples
  float peak = 0;           // largest absolute sample; 0 for no samples
  std::uint32_t sample_rate = 0;
  bool is_silent = false;  // peak < 0.01 and rms < 0.002

  bool operator==(const RecordingAnalysis&) const = default;
};

class TriggerHost {
 public:
  virtual ~TriggerHost() = default;

  // Whether samples are being recorded for a dictation.
  virtual bool is_recording() = 0;
  // For ExecuteInstruction: the next dictation is an instruction.
  virtual void mark_execute_instruction(TriggerAction action) = 0;
  // Captures the selected text of the front application for the coming dictation.
  virtual void capture_selection(TriggerAction action) = 0;
  virtual void start_recording() = 0;
  // A stop followed by transcription.
  virtual void stop_recording() = 0;
  // A start or a stop, by the recording state when the work runs.
  virtual void toggle_recording() = 0;
  // The Escape action.
  virtual void cancel_recording() = 0;
  // An Enter key after the next dictation's output.
  virtual void request_enter_after_output() = 0;
  // One simulated Return.
  virtual void send_enter_key() = 0;
  // One simulated press of the key.
  virtual void send_reset_key(ResetKey key) = 0;
  // Whether a dictation is recording, processing or waiting for the user.
  virtual bool is_busy() = 0;
  // A cancel without cue sounds or bubble.
  virtual void silent_cancel() = 0;
  // The starting dictation defers its start cue, mute and tray state.
  virtual void set_short_press_pending() = 0;
  // The deferred start effects of a confirmed short press.
  virtual void show_bubble_after_short_press() = 0;
  virtual void show_bubble() = 0;
  // The level of the audio recorded so far; nullopt when there is nothing to judge or the audio
  // is longer than `max_duration_secs`.
  virtual std::optional<RecordingAnalysis> analyze_current_recording(float max_duration_secs) = 0;
  // The front-end event "enter-key-pressed".
  virtual void emit_enter_key_pressed() = 0;
};

}  // namespace murmurpad::input
