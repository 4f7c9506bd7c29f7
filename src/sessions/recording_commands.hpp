// The recording commands: start, stop and transcribe, cancel, silent cancel, the deferred start
// effects of a confirmed short press, and the abort that takes any half-started or half-stopped
// recording down. Each runs as a task on the runtime with the recording environment (the
// application handle of this code). Success answers are data: several say that nothing was
// started or that a start was rolled back, so a success is no sign that a recording runs.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/pipeline_cancel.hpp"
#include "sessions/neighbours.hpp"

namespace murmurpad::sessions {

inline constexpr std::string_view kCommandsTarget =
    "murmurpad_speech::modules::commands::audio_commands";
inline constexpr std::string_view kRecordingTooltip = "🔴 录音中... (点击或按Esc停止)";

// The session id, or one of "Recording stopped", "Stale recording state cleared", "Recording
// cancelled before audio stream started", "Recording cancelled before audio stream became
// active"; errors: the pool's text, "录音任务启动失败: …" or the user message of a failed
// audio start.
asio::awaitable<Result<std::string>> start_voice_recording(Env env,
                                                           std::optional<std::string> source);

// "Ready", "Not recording" or "Pending recording aborted"; errors: the pool's text or the
// finishing error.
asio::awaitable<Result<std::string>> stop_voice_recording_and_transcribe(Env env);

// Starts a dictation, or stops the one that runs ("Recording stopped", also when the stop
// fails), or repairs stale AppState ids ("Stale recording state cleared"); otherwise the start's
// answer. The tray and the shortcut handler call it.
asio::awaitable<Result<std::string>> toggle_recording(Env env, std::optional<std::string> source);

// The stop's answer, "Stale recording state cleared" or "AppState idle" when nothing records.
asio::awaitable<Result<std::string>> stop_recording_if_active(Env env);

// Clears what AppState, the capture buffer, the tray and the output mute hold of a recording,
// leaving the pool sessions and tasks alone: "Recording state has been reset".
asio::awaitable<std::string> force_reset_recording_state(Env env);

// Idempotent; every failure is logged and the clean-up goes on. "recording-stopped" carries the
// phase "Cancelling...", or "Ready" for a `silent` clean-up, which shows no cancel.
asio::awaitable<void> abort_recording_cleanup(Env env, std::string reason, bool silent = false);

// One of five texts: "Rejected polish result", "Skipping AI polishing", "Skipping translation",
// "Recording cancelled", "Processing cancelled"; fails with "No active recording or processing to
// cancel" when there is nothing to cancel.
asio::awaitable<Result<std::string>> cancel_current_recording(Env env);

// "Recording silently cancelled" or "No active recording to silently cancel".
asio::awaitable<std::string> silent_cancel_recording(Env env, std::string reason);

// "No deferred start effects", "No active recording for deferred effects" or "Deferred start
// effects applied".
asio::awaitable<std::string> apply_deferred_start_effects(Env env);

// Shared steps.
Result<> emit_recording_stopped(const RecordingEnvironment& env,
                                std::optional<core::SessionId> session_id, BubblePhase phase);
Result<> emit_bubble_clear_transcription(std::optional<core::SessionId> session_id);
void capslock_led_on();
void capslock_led_off();
Result<> register_escape_shortcut();
void force_idle_fallback(const RecordingEnvironment& env, std::string_view reason);
// Stops the session's local preview (any preview without a session); a failure is only logged.
void stop_local_preview(const RecordingEnvironment& env, std::optional<core::SessionId> session_id);
bool load_beep_sounds_enabled(const core::AppState& state);
bool load_mute_when_dictating(const core::AppState& state);
// A realtime stop that nobody waits for; a failure is logged with `failure` in front, in `stage`.
void stop_realtime_in_background(const Env& env, std::string failure, log::SpanRef stage);
// The log context of a command that acts on one dictation: the trace the pool keeps for the
// session, else a new trace named `name`; the session id is recorded on it either way.
TraceContext session_trace(const SessionPool& pool, const std::optional<core::SessionId>& id,
                           std::string_view name);

// Raise the cancel state of one dictation (or of the sessionless scope), logged.
void request_soft_pipeline_cancel(const core::CancelScope& scope);
void request_hard_pipeline_cancel(const core::CancelScope& scope);

// The capture stream collects samples for a recording.
bool capture_flag();
// Capture flag or a Recording session of the environment's pool.
bool hardware_recording(const RecordingEnvironment& env);

}  // namespace murmurpad::sessions
