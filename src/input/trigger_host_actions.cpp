/*
 * Carries out the trigger manager's requests through the application's services. Starts, stops,
 * cancels and bubble changes are coroutines spawned detached on the executor, so the calls return
 * at once while the manager holds its lock, and their failures can only reach the log. Flags,
 * simulated keys and the audio level are handled directly on the calling thread. The atomic flags
 * are shared with the rest of the program and describe a coming dictation, so a caller sets them
 * before asking for the start.
 */
#include "input/trigger_host_actions.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "commands/front_end_events.hpp"
#include "input/keyboard_simulator.hpp"
#include "log/log.hpp"
#include "runtime/task.hpp"

namespace murmurpad::input {

std::atomic<bool> ENTER_AFTER_OUTPUT_REQUESTED{false};
std::atomic<bool> EXECUTE_INSTRUCTION_REQUESTED{false};
std::atomic<bool> SHORT_PRESS_PENDING{false};

namespace {

constexpr std::string_view kSpecialTriggersTarget = "murmurpad_speech::modules::special_triggers";
constexpr std::string_view kRecordingSource = "special_trigger";
constexpr float kSilentPeak = 0.01F;
constexpr float kSilentRms = 0.002F;

using Services = std::shared_ptr<TriggerHostServices>;

std::string action_name(TriggerAction action) {
  return std::string(core::serialize_shortcut_action(action));
}

// The tasks take the services pointer by value: it then lives in the coroutine frame, so the
// services outlast a detached task even if the host is gone.
asio::awaitable<void> start_task(Services services) {
  Result<std::string> started =
      co_await services->start_voice_recording(std::string(kRecordingSource));
  if (started) {
    log::info(kSpecialTriggersTarget, "Recording started via special trigger");
  } else {
    log::error(kSpecialTriggersTarget, "Failed to start recording via trigger: " + started.error());
  }
}

asio::awaitable<void> stop_task(Services services) {
  Result<> stopped = co_await services->stop_voice_recording_and_transcribe();
  if (stopped) {
    log::info(kSpecialTriggersTarget, "Recording stopped via special trigger");
  } else {
    log::error(kSpecialTriggersTarget, "Failed to stop recording via trigger: " + stopped.error());
  }
}

asio::awaitable<void> toggle_task(Services services) {
  // The same test as is_recording, but made inside the task, so the state at the time of running
  // decides and not the one at the key press.
  const bool recording = services->capture_stream_recording() || services->any_session_recording();
  if (recording) {
    Result<> stopped = co_await services->stop_voice_recording_and_transcribe();
    if (stopped) {
      log::info(kSpecialTriggersTarget, "Recording toggled OFF via special trigger");
    } else {
      log::error(kSpecialTriggersTarget,
                 "Failed to toggle recording off via trigger: " + stopped.error());
    }
    co_return;
  }
  Result<std::string> started =
      co_await services->start_voice_recording(std::string(kRecordingSource));
  if (started) {
    log::info(kSpecialTriggersTarget, "Recording toggled ON via special trigger");
  } else {
    log::error(kSpecialTriggersTarget,
               "Failed to toggle recording on via trigger: " + started.error());
  }
}

// Escape: a rejected polish first, then a waiting output, then the recording itself.
asio::awaitable<void> cancel_task(Services services) {
  // If resolving the rejected polish fails or returns false, control falls through to the next
  // cases, so Escape still has an effect.
  if (services->bubble_phase() == BubblePhase::PolishRejected) {
    Result<bool> resolved = co_await services->postprocess_and_output_text(true);
    if (resolved && *resolved) {
      log::info(kSpecialTriggersTarget,
                "📋 Polish decision rejected via Escape key (special trigger)");
      co_return;
    }
  }
  // A waiting output uses up the Escape: it is dismissed and the task returns without cancelling a
  // recording.
  if (std::optional<std::string> pending = services->pending_output_session()) {
    // The session name is held in a local string, so it is still valid below after the pending
    // output has been cleared.
    services->clear_pending_output();
    services->clear_active_bubble_session(*pending);
    services->unregister_escape_shortcut();
    log::info(kSpecialTriggersTarget,
              "📋 Pending output dismissed via Escape key (special trigger)");
    // Comes after the state has been cleared, so a bubble that fails to hide leaves no pending
    // output behind and costs only a warning.
    Result<> hidden = co_await services->hide_floating_bubble("pending-output-esc-trigger");
    if (!hidden)
      log::warn(kSpecialTriggersTarget,
                "📋 Failed to hide pending output bubble: " + hidden.error());
    co_return;
  }
  Result<> cancelled = co_await services->cancel_current_recording();
  if (cancelled) {
    log::info(kSpecialTriggersTarget, "Recording cancelled via special trigger");
  } else {
    log::error(kSpecialTriggersTarget,
               "Failed to cancel recording via trigger: " + cancelled.error());
  }
}

asio::awaitable<void> silent_cancel_task(Services services) {
  co_await services->special_trigger_silent_cancel();
  log::info(kSpecialTriggersTarget, "Recording silently cancelled via special trigger");
}

asio::awaitable<void> deferred_effects_task(Services services) {
  co_await services->apply_deferred_start_effects();
}

asio::awaitable<void> show_bubble_task(Services services) {
  Result<> shown = co_await services->show_floating_bubble();
  if (!shown)
    log::error(kSpecialTriggersTarget, "Failed to show bubble via trigger: " + shown.error());
}

// Builds a new simulator for each click. The click runs inside without_held_modifiers because the
// trigger key may still be down, and a held modifier would turn a plain Return into a key
// combination. The failure prefix is used for click errors only.
Result<> click(SimulatedKey key, std::string_view failure) {
  Result<std::unique_ptr<KeyboardSimulator>> simulator = create_keyboard_simulator();
  if (!simulator) return fail("Failed to create keyboard simulator: " + simulator.error());
  KeyboardSimulator& keys = **simulator;
  Result<> clicked = without_held_modifiers(keys, [&] { return keys.click(key); });
  if (!clicked) return fail(std::string(failure) + clicked.error());
  return {};
}

}  // namespace

std::string_view log_name(SelectionCaptureMode mode) {
  return mode == SelectionCaptureMode::SelectionOnly ? "SelectionOnly" : "SelectionOrClipboard";
}

// Works on the given samples alone. For example, 8000 samples at a rate of 16000 last 0.5 s and
// pass a limit of 1.0 s. Empty input is analysed too: duration, peak and rms stay 0, so it counts
// as silent.
std::optional<RecordingAnalysis> analyze_recording(std::span<const float> samples,
                                                   std::uint32_t sample_rate,
                                                   float max_duration_secs) {
  // Guards the division below; a rate of zero gives no usable duration.
  if (sample_rate == 0) return std::nullopt;
  RecordingAnalysis analysis{.sample_count = samples.size(), .sample_rate = sample_rate};
  analysis.duration_secs = static_cast<float>(samples.size()) / static_cast<float>(sample_rate);
  // Audio of exactly the maximum length is still judged: 16000 samples at a rate of 16000 pass a
  // limit of 1.0 s.
  if (analysis.duration_secs > max_duration_secs) return std::nullopt;
  if (!samples.empty()) {
    float sum = 0;
    for (float sample : samples) {
      sum += sample * sample;
      // NaN never compares greater, so it never becomes the peak.
      if (std::fabs(sample) > analysis.peak) analysis.peak = std::fabs(sample);
    }
    // A NaN sample makes the sum and so the rms NaN; the comparison below is then false and the
    // audio does not count as silent.
    analysis.rms = std::sqrt(sum / static_cast<float>(samples.size()));
  }
  // Both limits must hold. One sample of 0.02 among 15999 zeros has an rms of about 0.00016 but
  // fails on its peak, while a steady level of 0.005 passes on its peak and fails on its rms.
  analysis.is_silent = analysis.peak < kSilentPeak && analysis.rms < kSilentRms;
  return analysis;
}

SpeechTriggerHost::SpeechTriggerHost(std::shared_ptr<TriggerHostServices> services,
                                     asio::any_io_executor executor)
    : services_(std::move(services)), executor_(std::move(executor)) {}

// Either the capture stream or a session is enough.
bool SpeechTriggerHost::is_recording() {
  return services_->capture_stream_recording() || services_->any_session_recording();
}

// Wider than is_recording: processing sessions, the listed bubble phases and a waiting output
// count as well. PolishRejected is among them because the user's decision is still open.
bool SpeechTriggerHost::is_busy() {
  if (is_recording() || services_->any_session_processing()) return true;
  switch (services_->bubble_phase()) {
    case BubblePhase::Transcribing:
    case BubblePhase::Polishing:
    case BubblePhase::Typing:
    case BubblePhase::Translating:
    case BubblePhase::PolishRejected:
      return true;
    default:
      break;
  }
  // Phases not listed above are not decisive by themselves; a waiting output still makes the host
  // busy.
  return services_->pending_output_session().has_value();
}

// Other actions leave the flag as it is; they do not clear an earlier request.
void SpeechTriggerHost::mark_execute_instruction(TriggerAction action) {
  if (action != TriggerAction::ExecuteInstruction) return;
  log::info(kSpecialTriggersTarget,
            "🎯 [Trigger] ExecuteInstruction: marking execute_instruction flag");
  EXECUTE_INSTRUCTION_REQUESTED.exchange(true);
}

void SpeechTriggerHost::capture_selection(TriggerAction action) {
  // Only an instruction may draw on the clipboard; the other actions are limited to the selection.
  const SelectionCaptureMode mode = action == TriggerAction::ExecuteInstruction
                                        ? SelectionCaptureMode::SelectionOrClipboard
                                        : SelectionCaptureMode::SelectionOnly;
  log::info(kSpecialTriggersTarget, "🎯 [Trigger] Capturing selection for " + action_name(action) +
                                        " (mode: " + std::string(log_name(mode)) + ")");
  begin_selection_capture(mode);
}

void SpeechTriggerHost::begin_selection_capture(SelectionCaptureMode mode) {
  // Cleared first, so that a capture which yields nothing cannot leave the text of an earlier
  // dictation in place.
  services_->clear_pending_selection();
  services_->start_selection_capture(mode);
}

// The coroutine receives its own copy of services_, so it does not depend on this object's
// lifetime.
void SpeechTriggerHost::start_recording() {
  runtime::spawn_detached(executor_, start_task(services_));
}

void SpeechTriggerHost::stop_recording() {
  runtime::spawn_detached(executor_, stop_task(services_));
}

void SpeechTriggerHost::toggle_recording() {
  runtime::spawn_detached(executor_, toggle_task(services_));
}

void SpeechTriggerHost::cancel_recording() {
  runtime::spawn_detached(executor_, cancel_task(services_));
}

void SpeechTriggerHost::silent_cancel() {
  runtime::spawn_detached(executor_, silent_cancel_task(services_));
}

void SpeechTriggerHost::show_bubble_after_short_press() {
  runtime::spawn_detached(executor_, deferred_effects_task(services_));
}

void SpeechTriggerHost::show_bubble() {
  runtime::spawn_detached(executor_, show_bubble_task(services_));
}

void SpeechTriggerHost::request_enter_after_output() {
  // The flag counts nothing: two requests before it is consumed have the effect of one.
  ENTER_AFTER_OUTPUT_REQUESTED.exchange(true);
}

void SpeechTriggerHost::set_short_press_pending() {
  SHORT_PRESS_PENDING.exchange(true);
}

// Returns the error to its caller; send_enter_key is the variant that logs it instead.
Result<> simulate_enter_key() {
  return click(SimulatedKey::Return, "Failed to send Enter key: ");
}

void SpeechTriggerHost::send_enter_key() {
  Result<> sent = simulate_enter_key();
  if (sent) {
    log::info(kSpecialTriggersTarget, "⏎ Enter key sent via special trigger");
  } else {
    log::error(kSpecialTriggersTarget,
               "❌ Failed to send Enter key from special trigger: " + sent.error());
  }
}

// Only Shift is ever clicked here. The click goes straight to the simulator, without the handling
// of held modifiers that Enter gets.
void SpeechTriggerHost::send_reset_key(ResetKey key) {
  if (key == ResetKey::CapsLock) {
    // The Caps Lock state is a hardware toggle: pressing it again would not reset anything.
    log::info(kSpecialTriggersTarget,
              "🔑 [ResetKey] Skipping CapsLock reset on X11 (hardware toggle, cannot control)");
    return;
  }
  Result<std::unique_ptr<KeyboardSimulator>> simulator = create_keyboard_simulator();
  if (!simulator) {
    log::error(kSpecialTriggersTarget,
               "❌ Failed to create keyboard simulator for reset key: " + simulator.error());
    return;
  }
  if (Result<> clicked = (*simulator)->click(SimulatedKey::Shift); !clicked) {
    log::error(kSpecialTriggersTarget,
               "❌ Failed to send reset key " + std::string(log_name(key)) + ": " + clicked.error());
  }
}

// Gives nullopt without session audio, and also when analyze_recording rejects the rate or the
// length. The local audio object owns the data for the duration of the analysis.
std::optional<RecordingAnalysis> SpeechTriggerHost::analyze_current_recording(
    float max_duration_secs) {
  std::optional<SessionAudio> audio = services_->current_session_audio();
  if (!audio) return std::nullopt;
  return analyze_recording(audio->samples, audio->sample_rate, max_duration_secs);
}

void SpeechTriggerHost::emit_enter_key_pressed() {
  // The event carries a null payload; listeners match it by this exact name, so both sides must
  // change together.
  commands::emit_event("enter-key-pressed", nullptr);
}

}  // namespace murmurpad::input
