// The neighbours of the recording sessions for tests that run the sessions without the
// application's windows: a bubble that remembers what it was asked to show and hide, a tray that
// keeps its state in memory with the priority rules, a pipeline that keeps no output order, no
// realtime streaming and no usage events. neighbour_environment() bundles them over a pool; the
// transcription is the test's own.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sessions/neighbours.hpp"

namespace murmurpad::sessions::testing {

// Keeps phase and owner, emits "bubble-phase"; its window calls succeed and are remembered.
class MemoryBubble : public BubbleWindow {
 public:
  struct Clickable {
    std::optional<core::SessionId> session;
    std::string text;
    std::string reason;
    std::optional<pipeline::BubbleErrorAction> action;
  };

  Result<> emit_bubble_phase(BubblePhase phase, std::optional<core::SessionId> session_id) override;
  void store_phase(BubblePhase phase) override { phase_.store(phase, std::memory_order_release); }
  BubblePhase phase() override { return phase_.load(std::memory_order_acquire); }
  asio::awaitable<Result<>> show_floating_bubble() override;
  asio::awaitable<Result<>> hide_floating_bubble(std::string reason) override;
  bool visible() override { return visible_.load(); }
  asio::awaitable<Result<>> show_clickable_bubble(
      std::optional<core::SessionId> session, std::string text, std::string reason,
      std::optional<pipeline::BubbleErrorAction> action) override;
  asio::awaitable<Result<>> request_bubble_hide(std::string reason,
                                                core::SessionId session_id) override;
  Result<> set_bubble_click_through(bool) override { return {}; }
  void set_active_bubble_session(const core::SessionId& session_id) override;
  std::optional<core::SessionId> get_active_bubble_session() override;
  void clear_active_bubble_session(const core::SessionId& session_id) override;

  std::vector<std::string> hide_reasons();
  std::vector<Clickable> clickable_bubbles();

  std::atomic<int> shows{0};

 private:
  std::atomic<BubblePhase> phase_{BubblePhase::Ready};
  std::atomic<bool> visible_{false};
  std::mutex mutex_;
  std::optional<core::SessionId> active_;
  std::vector<std::string> hides_;
  std::vector<Clickable> clickable_;
};

// The tray's state with its priority rules over `pool`, and the count of manual transcriptions.
class MemoryTray final : public TrayIcon {
 public:
  explicit MemoryTray(const SessionPool& pool) : pool_(pool) {}
  void set_tray_state(TrayState state) override;
  void force_tray_state(TrayState state) override;
  void release_tray_state(TrayState state) override;
  void clear_animation_flag(TrayState) override {}
  void schedule_tray_menu_update(bool, bool) override {}
  void schedule_idle_tray_icon() override { ++idle_icons; }
  void schedule_tray_tooltip_update(std::string text) override;
  TrayState tray_state() override;
  bool transcribing() override { return transcribing_flag; }
  std::uint32_t manual_transcriptions() override;
  void begin_manual_transcription() override;
  void end_manual_transcription() override;
  void notify_invalid_audio() override { ++invalid_audio_notices; }
  std::optional<std::string> last_tooltip();

  std::atomic<int> invalid_audio_notices{0};
  std::atomic<int> idle_icons{0};
  std::atomic<bool> transcribing_flag{false};

 private:
  const SessionPool& pool_;
  std::mutex mutex_;
  TrayState state_ = TrayState::Ready;
  std::optional<std::string> tooltip_;
  std::uint32_t manual_ = 0;
};

// Keeps no output order and has nothing pending; a sessionless text comes back unedited.
class QuietPipeline final : public ResultPipeline {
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

// No model streams: every start succeeds without a session.
// No transcription runs: nothing is pending and every transcription is refused.
class IdleTranscription final : public TranscriptionService {
 public:
  asio::awaitable<Result<>> transcribe_audio_data(TraceContext, std::vector<float>, core::SessionId,
                                                  std::uint32_t) override {
    co_return fail(std::string(kRefused));
  }
  asio::awaitable<void> handle_transcription_error(std::string, std::string,
                                                   std::optional<core::SessionId>) override {
    co_return;
  }
  asio::awaitable<bool> has_pending_transcription_tasks() override { co_return false; }
  asio::awaitable<void> warm_up_local_model(std::string, log::SpanRef) override { co_return; }
  Result<> start_local_preview(core::SessionId) override { return fail(std::string(kRefused)); }
  Result<> stop_local_preview(std::optional<core::SessionId>) override { return {}; }
  asio::awaitable<Result<FileTranscript>> transcribe_with_provider_override(
      std::string, std::optional<float>, std::optional<core::ApiProvider>) override {
    co_return fail(std::string(kRefused));
  }
  asio::awaitable<Result<std::string>> transcribe_file_with_current_provider(std::string) override {
    co_return fail(std::string(kRefused));
  }

 private:
  static constexpr std::string_view kRefused = "No transcription runs here";
};

class NoRealtime final : public RealtimeSessions {
 public:
  asio::awaitable<Result<>> start_realtime_session(core::SessionId) override {
    co_return Result<>();
  }
  asio::awaitable<Result<>> stop_realtime_session() override { co_return Result<>(); }
  bool has_active_session() override { return false; }
};

class NoUsage final : public UsageEvents {
 public:
  asio::awaitable<void> send_ga4_event(std::string, std::map<std::string, std::string>) override {
    co_return;
  }
  asio::awaitable<void> send_posthog_event(std::string, nlohmann::ordered_json) override {
    co_return;
  }
  asio::awaitable<void> track_recording_start() override { co_return; }
};

// The environment over `pool` with the neighbours above, the real clock and mute guard and the
// desktop's text output; the transcription is left for the test to set.
RecordingEnvironment neighbour_environment(core::AppState state, SessionPool& pool,
                                           asio::any_io_executor executor);

}  // namespace murmurpad::sessions::testing
