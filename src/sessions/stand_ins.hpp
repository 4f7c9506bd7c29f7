// Stand-ins for the neighbours that are not built yet. Each does the least its callers rely on:
// the transcription fails and releases the session through its error handling, so no dictation
// stays Processing; the pipeline keeps no order; realtime streaming starts nothing; usage events
// go nowhere; the bubble keeps its phase and owner and emits "bubble-phase", while its window
// calls answer "The bubble is not available yet"; the tray keeps its state in memory.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "sessions/neighbours.hpp"

namespace murmurpad::sessions {

inline constexpr std::string_view kBubbleUnavailable = "The bubble is not available yet";
inline constexpr std::string_view kTranscriptionUnavailable = "Transcription is not available yet";

class StandInPipeline final : public ResultPipeline {
 public:
  asio::awaitable<void> register_session_output_order(core::SessionId) override { co_return; }
  asio::awaitable<void> cancel_session_output(core::SessionId) override { co_return; }
  asio::awaitable<void> mark_session_cancelled(core::SessionId) override { co_return; }
  asio::awaitable<bool> has_pending_outputs() override { co_return false; }
  asio::awaitable<std::optional<core::SessionId>> output_queue_front() override {
    co_return std::nullopt;
  }
  asio::awaitable<Result<bool>> reject_pending_polish() override { co_return false; }
  void attach_selection_context(const core::SessionId&) override {}
  asio::awaitable<std::string> edit_sessionless_text(std::string text, std::optional<std::string>,
                                                     std::string, bool) override {
    co_return text;
  }
};

class StandInRealtime final : public RealtimeSessions {
 public:
  asio::awaitable<Result<>> start_realtime_session(core::SessionId) override {
    co_return Result<>();
  }
  asio::awaitable<Result<>> stop_realtime_session() override { co_return Result<>(); }
  bool has_active_session() override { return false; }
};

class StandInUsage final : public UsageEvents {
 public:
  asio::awaitable<void> send_ga4_event(std::string, std::map<std::string, std::string>) override {
    co_return;
  }
  asio::awaitable<void> send_posthog_event(std::string, nlohmann::ordered_json) override {
    co_return;
  }
};

class StandInBubble : public BubbleWindow {
 public:
  Result<> emit_bubble_phase(BubblePhase phase, std::optional<core::SessionId> session_id) override;
  BubblePhase phase() override { return phase_.load(std::memory_order_acquire); }
  asio::awaitable<Result<>> show_floating_bubble() override;
  asio::awaitable<Result<>> hide_floating_bubble(std::string reason) override;
  asio::awaitable<Result<>> show_clickable_bubble(
      std::optional<core::SessionId>, std::string, std::string,
      std::optional<pipeline::BubbleErrorAction>) override;
  asio::awaitable<Result<>> request_bubble_hide(std::string reason,
                                                core::SessionId session_id) override;
  Result<> set_bubble_click_through(bool) override;
  void set_active_bubble_session(const core::SessionId& session_id) override;
  std::optional<core::SessionId> get_active_bubble_session() override;
  void clear_active_bubble_session(const core::SessionId& session_id) override;

 private:
  std::atomic<BubblePhase> phase_{BubblePhase::Ready};
  std::mutex mutex_;
  std::optional<core::SessionId> active_;
};

class StandInTray final : public TrayIcon {
 public:
  explicit StandInTray(const SessionPool& pool) : pool_(pool) {}
  void set_tray_state(TrayState state) override;
  void force_tray_state(TrayState state) override;
  void release_tray_state(TrayState state) override;
  void clear_animation_flag(TrayState) override {}
  void schedule_tray_menu_update(bool, bool) override {}
  void schedule_tray_tooltip_update(std::string) override {}
  TrayState tray_state() override;
  std::uint32_t manual_transcriptions() override;
  void begin_manual_transcription() override;
  void end_manual_transcription() override;

 private:
  const SessionPool& pool_;
  std::mutex mutex_;
  TrayState state_ = TrayState::Ready;
  std::uint32_t manual_ = 0;
};

// The desktop's text output (clipboard paste or typed keys), run on the blocking pool.
class DesktopTextOutput final : public TextOutput {
 public:
  asio::awaitable<Result<>> inject_text(std::string text) override;
};

// Fails every recording and every file with kTranscriptionUnavailable; its error handling
// releases the session.
class StandInTranscription final : public TranscriptionService {
 public:
  StandInTranscription(SessionPool& pool, std::shared_ptr<ResultPipeline> pipeline,
                       std::shared_ptr<TrayIcon> tray)
      : pool_(pool), pipeline_(std::move(pipeline)), tray_(std::move(tray)) {}
  asio::awaitable<Result<>> transcribe_audio_data(TraceContext, std::vector<float>, core::SessionId,
                                                  std::uint32_t) override;
  asio::awaitable<void> handle_transcription_error(
      std::string error, std::string tag, std::optional<core::SessionId> session_id) override;
  asio::awaitable<bool> has_pending_transcription_tasks() override { co_return false; }
  // No local model runtime stands in: nothing to warm up, no preview.
  asio::awaitable<void> warm_up_local_model(std::string, log::SpanRef) override { co_return; }
  Result<> start_local_preview(core::SessionId) override { return {}; }
  Result<> stop_local_preview(std::optional<core::SessionId>) override { return {}; }
  asio::awaitable<Result<FileTranscript>> transcribe_with_provider_override(
      std::string audio_path, std::optional<float> temperature,
      std::optional<core::ApiProvider> provider) override;
  asio::awaitable<Result<std::string>> transcribe_file_with_current_provider(
      std::string audio_path) override;

 private:
  SessionPool& pool_;
  std::shared_ptr<ResultPipeline> pipeline_;
  std::shared_ptr<TrayIcon> tray_;
};

// The environment of the process-wide pool, with a stand-in for every neighbour.
RecordingEnvironment stand_in_environment(core::AppState state, SessionPool& pool,
                                          asio::any_io_executor executor);

}  // namespace murmurpad::sessions
