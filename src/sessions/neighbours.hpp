// What the recording commands and the session subscribers need of subsystems that live elsewhere
// (transcription, result pipeline, realtime streaming, usage events, bubble and tray), as narrow
// interfaces. RecordingEnvironment bundles them with the state, the pool, the mute guard, the
// clock and the runtime: it is the application handle of the recording code. Each subsystem
// provides its own implementation; start-up installs them all (pipeline_neighbour.hpp).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/mute_guard.hpp"
#include "core/api_provider.hpp"
#include "core/app_state.hpp"
#include "input/trigger_host_actions.hpp"
#include "log/log.hpp"
#include "pipeline/pipeline_hooks.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"
#include "sessions/trace_context.hpp"

namespace murmurpad::sessions {

namespace asio = boost::asio;

class SessionPool;
using input::BubblePhase;

// "Ready", "Recording", "Transcribing...", "Polishing...", "Typing...", "Cancelling...", and the
// names of the later phases.
std::string_view bubble_phase_label(BubblePhase phase);

enum class TrayState : std::uint8_t { Ready = 0, Transcribing = 1, Recording = 2 };
std::string_view tray_state_name(TrayState state);

class TranscriptionService {
 public:
  virtual ~TranscriptionService() = default;
  // Queues the recording; does not wait for its text.
  virtual asio::awaitable<Result<>> transcribe_audio_data(TraceContext trace,
                                                          std::vector<float> samples,
                                                          core::SessionId session_id,
                                                          std::uint32_t sample_rate) = 0;
  // Shows the error, puts the tray back to Ready and releases the session (if given).
  virtual asio::awaitable<void> handle_transcription_error(
      std::string error, std::string tag, std::optional<core::SessionId> session_id) = 0;
  virtual asio::awaitable<bool> has_pending_transcription_tasks() = 0;

  // What runs beside a recording with the local provider. The warm-up loads the local model
  // ahead of need and only logs a failure (under `span`).
  virtual asio::awaitable<void> warm_up_local_model(std::string provider_id, log::SpanRef span) = 0;
  // The live preview of the recording's text: started only for the local provider with the
  // preview setting on and a model the local runtime supports; an error when it could not start.
  virtual Result<> start_local_preview(core::SessionId session_id) = 0;
  // Stops the preview of the session (of any session when none is given), without waiting.
  virtual Result<> stop_local_preview(std::optional<core::SessionId> session_id) = 0;

  // A WAV file transcribed outside any session, with the stored language and vocabulary: by
  // `provider` (the current provider when none) at `temperature` (the provider's default when
  // none). `native_translation` tells that the provider already translated the text.
  struct FileTranscript {
    std::string text;
    bool native_translation = false;
  };
  virtual asio::awaitable<Result<FileTranscript>> transcribe_with_provider_override(
      std::string audio_path, std::optional<float> temperature,
      std::optional<core::ApiProvider> provider) = 0;
  // A WAV file transcribed by the current provider with a fresh application state (no cached
  // keys or settings), outside any session.
  virtual asio::awaitable<Result<std::string>> transcribe_file_with_current_provider(
      std::string audio_path) = 0;
};

class ResultPipeline {
 public:
  virtual ~ResultPipeline() = default;
  virtual asio::awaitable<void> register_session_output_order(core::SessionId session_id) = 0;
  // The session's late result is dropped and later sessions no longer wait for it.
  virtual asio::awaitable<void> cancel_session_output(core::SessionId session_id) = 0;
  virtual asio::awaitable<void> mark_session_cancelled(core::SessionId session_id) = 0;
  virtual asio::awaitable<bool> has_pending_outputs() = 0;
  // The oldest session waiting for output.
  virtual asio::awaitable<std::optional<core::SessionId>> output_queue_front() = 0;
  // Settles a pending polish decision as rejected; true when one was pending.
  virtual asio::awaitable<Result<bool>> reject_pending_polish() = 0;
  // Attaches the selection captured before the recording to the session.
  virtual void attach_selection_context(const core::SessionId& session_id) = 0;
  // The AI stage for a text that belongs to no session (a re-transcription): its final text.
  virtual asio::awaitable<std::string> edit_sessionless_text(
      std::string text, std::optional<std::string> translation_target, std::string model,
      bool native_translation) = 0;
};

// Delivers a text into the focused application (trailing white space and "+" trimmed).
class TextOutput {
 public:
  virtual ~TextOutput() = default;
  virtual asio::awaitable<Result<>> inject_text(std::string text) = 0;
};

// Realtime streaming follows a recording when the current provider and its model stream in
// realtime (the realtime side decides); a failure to start leaves the recording running.
class RealtimeSessions {
 public:
  virtual ~RealtimeSessions() = default;
  // Reads the current provider's settings and credentials and streams the session when its model
  // is a realtime one; an error tells why the settings or credentials could not be read.
  virtual asio::awaitable<Result<>> start_realtime_session(core::SessionId session_id) = 0;
  virtual asio::awaitable<Result<>> stop_realtime_session() = 0;
  virtual bool has_active_session() = 0;
};

class UsageEvents {
 public:
  virtual ~UsageEvents() = default;
  virtual asio::awaitable<void> send_ga4_event(std::string name,
                                               std::map<std::string, std::string> params) = 0;
  virtual asio::awaitable<void> send_posthog_event(std::string name,
                                                   nlohmann::ordered_json properties) = 0;
  // "recording_start", without parameters.
  virtual asio::awaitable<void> track_recording_start() = 0;
};

class BubbleWindow {
 public:
  virtual ~BubbleWindow() = default;
  // Stores the phase and emits "bubble-phase" {phase, session_id}.
  virtual Result<> emit_bubble_phase(BubblePhase phase,
                                     std::optional<core::SessionId> session_id) = 0;
  // Stores the phase without telling the pages (the clickable bubble and a rejected polish).
  virtual void store_phase(BubblePhase phase) = 0;
  virtual BubblePhase phase() = 0;
  virtual asio::awaitable<Result<>> show_floating_bubble() = 0;
  virtual asio::awaitable<Result<>> hide_floating_bubble(std::string reason) = 0;
  // Whether the window is shown: shown by the last show or hide of the two above.
  virtual bool visible() = 0;
  // Shows the bubble with a text that stays until the user acts on it (click-through off), and
  // the action when one is given.
  virtual asio::awaitable<Result<>> show_clickable_bubble(
      std::optional<core::SessionId> session, std::string text, std::string reason,
      std::optional<pipeline::BubbleErrorAction> action) = 0;
  // Acts only when the session owns the bubble: phase Ready, hidden, no owner.
  virtual asio::awaitable<Result<>> request_bubble_hide(std::string reason,
                                                        core::SessionId session_id) = 0;
  virtual Result<> set_bubble_click_through(bool enabled) = 0;
  virtual void set_active_bubble_session(const core::SessionId& session_id) = 0;
  virtual std::optional<core::SessionId> get_active_bubble_session() = 0;
  virtual void clear_active_bubble_session(const core::SessionId& session_id) = 0;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // With the priority rules: a lower state other than Ready never replaces a higher one; Ready
  // is ignored while a session records or processes.
  virtual void set_tray_state(TrayState state) = 0;
  virtual void force_tray_state(TrayState state) = 0;
  // When `state` is the current one: recomputed from the pool.
  virtual void release_tray_state(TrayState state) = 0;
  virtual void clear_animation_flag(TrayState state) = 0;
  virtual void schedule_tray_menu_update(bool recording, bool force) = 0;
  // Draws the idle icon: nothing recording or transcribing, no animation frame.
  virtual void schedule_idle_tray_icon() = 0;
  virtual void schedule_tray_tooltip_update(std::string text) = 0;
  virtual TrayState tray_state() = 0;
  // The tray's transcribing flag: set while a transcription shows its spin.
  virtual bool transcribing() = 0;
  virtual std::uint32_t manual_transcriptions() = 0;
  // A manual transcription (outside any session) begins: the first one shows transcribing.
  virtual void begin_manual_transcription() = 0;
  // It ended: the last one releases transcribing when no session is Processing.
  virtual void end_manual_transcription() = 0;
  // A stopped recording held only silence: the main window shows a notification and the
  // tooltip is refreshed. Runs on the runtime; reports nothing.
  virtual void notify_invalid_audio() = 0;
};

struct RecordingEnvironment {
  core::AppState state;
  SessionPool* pool = nullptr;
  audio::MuteGuard* mute_guard = nullptr;
  runtime::Clock* clock = nullptr;
  asio::any_io_executor executor;
  std::shared_ptr<TranscriptionService> transcription;
  std::shared_ptr<ResultPipeline> pipeline;
  std::shared_ptr<RealtimeSessions> realtime;
  std::shared_ptr<UsageEvents> usage;
  std::shared_ptr<BubbleWindow> bubble;
  std::shared_ptr<TrayIcon> tray;
  std::shared_ptr<TextOutput> text_output;
};

using Env = std::shared_ptr<const RecordingEnvironment>;

}  // namespace murmurpad::sessions
