#include "pipeline/final_output.hpp"

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <utility>

#include "audio/cue_sounds.hpp"
#include "audio/mute_guard.hpp"
#include "commands/front_end_events.hpp"
#include "host/desktop.hpp"
#include "input/keyboard_simulator.hpp"
#include "input/shortcut_registration.hpp"
#include "log/log.hpp"
#include "output/focus_monitor.hpp"
#include "output/text_injection.hpp"
#include "pipeline/dictation_target.hpp"
#include "pipeline/focus_restore.hpp"
#include "pipeline/history_writes.hpp"
#include "pipeline/pipeline_log.hpp"
#include "pipeline/session_completed.hpp"
#include "platform/platform_factories.hpp"
#include "platform/platform_permissions.hpp"
#include "runtime/blocking.hpp"
#include "runtime/task.hpp"
#include "unicode/text.hpp"

namespace murmurpad::pipeline {
namespace {

constexpr auto kAfterFocusRestore = std::chrono::milliseconds(100);
constexpr auto kBetweenGateAttempts = std::chrono::milliseconds(50);
constexpr int kGateAttempts = 5;
constexpr auto kBeforeEnter = std::chrono::milliseconds(500);
constexpr auto kBeforeCompletionCue = std::chrono::milliseconds(50);

constexpr std::string_view kPermissionTitle = "需要辅助功能权限";
constexpr std::string_view kPermissionBody =
    "Murmurpad 需要辅助功能权限来输入文本。请在系统设置中授权。";

std::uint64_t whole_ms(runtime::Clock::Duration elapsed) {
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Made outside the coroutines: g++ 12 mishandles lambda captures written inside one.
std::function<Result<>()> typing_of(std::string text) {
  return [text] { return output::inject_text(text, true); };
}

// The session's history record learns what goes out: the style match reads the style files (and
// the front window when the dictation has not read it yet) and the update rewrites a week file,
// so both run on the history write queue, once the text is out: the first character does not
// wait behind them. Made outside the coroutines: g++ 12 mishandles lambda captures written
// inside one.
std::function<void()> history_update_of(const FinalOutput& out, const PipelineHooks& hooks) {
  if (!hooks.persist_history_final_text) return nullptr;
  HistoryFinalText update;
  update.session_id = out.job.meta.session_id;
  update.final_text = out.final_text;
  update.ai_stage = out.editing.ai_stage;
  update.rejected_polished_text = out.rejected_polished_text;
  update.transcript = out.job.text;
  // Only a text that went through the AI stage, or whose polish was rejected, names a style.
  std::function<std::optional<std::string>(const FrontWindowRead&)> style_match;
  if (update.ai_stage || update.rejected_polished_text) {
    update.style_id = out.editing.style_id;
    if (!update.style_id && hooks.app_available) style_match = hooks.history_style_match;
  }
  std::optional<FrontWindowRead> window =
      out.editing.front_window ? out.editing.front_window : out.job.meta.front_window;
  return [persist = hooks.persist_history_final_text, style_match = std::move(style_match),
          window = std::move(window), read_window = hooks.front_window,
          update = std::move(update)]() mutable {
    if (style_match) {
      if (!window && read_window) window = read_window();
      update.style_id = style_match(window ? *window : fail(std::string(kNoFrontWindowLookup)));
    }
    const Result<bool> persisted = persist(update);
    if (!persisted) {
      log::warn(kPipelineLogTarget, "⚠️ Failed to persist final text to history for session " +
                                        update.session_id + ": " + persisted.error());
    }
  };
}

// The history update of one output, queued by queue() after the delivery; an output that ends
// before (its task dropped) queues it as it goes, so the record learns what went out either way.
class DeferredHistoryUpdate {
 public:
  explicit DeferredHistoryUpdate(std::function<void()> write) : write_(std::move(write)) {}
  ~DeferredHistoryUpdate() { (void)queue(); }
  DeferredHistoryUpdate(const DeferredHistoryUpdate&) = delete;
  DeferredHistoryUpdate& operator=(const DeferredHistoryUpdate&) = delete;

  std::optional<runtime::OneshotReceiver<bool>> queue() {
    if (!write_) return std::nullopt;
    return queue_history_write(std::exchange(write_, nullptr));
  }

 private:
  std::function<void()> write_;
};

// Before "transcription_complete", so the home view's refresh already sees the new figures.
asio::awaitable<void> count_in_statistics(const FinalOutput& out, ResultProcessorState& state) {
  if (!state.hooks.update_stats) co_return;
  const std::string_view text = unicode::trim(out.final_text);
  if (text.empty()) co_return;
  const std::string_view language = unicode::trim(out.job.meta.language);
  std::optional<std::string> hint;
  if (!language.empty()) hint = std::string(language);
  const float seconds = static_cast<float>(out.job.meta.duration_ms) / 1000.0F;
  Result<> counted = co_await state.hooks.update_stats(std::string(text), seconds, std::move(hint));
  if (!counted)
    log::warn(kPipelineLogTarget, "⚠️ Failed to update user stats: " + counted.error());
}

asio::awaitable<void> hide_at_output_start(ResultProcessorState& state, core::SessionId id) {
  Result<> hidden = co_await state.hooks.request_bubble_hide("output-start", id);
  if (!hidden) {
    log::warn(kPipelineLogTarget, "⚠️ Failed to hide bubble at output start for session " + id +
                                      ": " + hidden.error());
  }
}

asio::awaitable<std::optional<output::FocusBlockReason>> check_gate() {
  auto checked = co_await runtime::run_blocking([] { return output::check_output_focus_gate(); });
  // A gate that could not be asked lets the text through, as a platform without one would.
  if (!checked) co_return std::nullopt;
  co_return *checked;
}

// The bubble took the focus while the user chose a polish; hiding it usually gives it back.
asio::awaitable<std::optional<output::FocusBlockReason>> recover_output_focus(
    ResultProcessorState& state, const core::SessionId& session_id) {
  if (state.hooks.app_available && state.hooks.hide_floating_bubble) {
    Result<> hidden = co_await state.hooks.hide_floating_bubble("focus-gate-recover");
    if (!hidden) {
      log::warn(kPipelineLogTarget,
                "⚠️ Failed to hide bubble before focus recovery for session " + session_id +
                    ": " + hidden.error());
    }
  }
  std::optional<output::FocusBlockReason> reason;
  for (int attempt = 1; attempt <= kGateAttempts; ++attempt) {
    if (attempt > 1) co_await state.clock->sleep_for(kBetweenGateAttempts);
    reason = co_await check_gate();
    if (!reason) {
      log::info(kPipelineLogTarget,
                fmt::format("✅ [FocusGate] Output restored after bubble hide (attempt {}/{}) "
                            "session={}",
                            attempt, kGateAttempts, session_id));
      co_return std::nullopt;
    }
  }
  co_return reason;
}

// The text goes only into the application the user dictated into: once the focus moved to
// another, the text is held back as if nothing editable had the focus.
std::optional<output::FocusBlockReason> moved_away(const core::SessionId& session_id) {
  const std::optional<std::string> moved = dictation_target_moved(session_id);
  if (!moved) return std::nullopt;
  log::info(kPipelineLogTarget,
            "⏸️ [FocusGate] Output held back for session=" + session_id + ": " + *moved);
  return output::FocusBlockReason::FocusLost;
}

asio::awaitable<std::optional<output::FocusBlockReason>> moved_away_from_target(
    const core::SessionId& session_id) {
  const auto compare = [session_id] { return moved_away(session_id); };
  Result<std::optional<output::FocusBlockReason>> moved = co_await runtime::run_blocking(compare);
  if (!moved) co_return std::nullopt;
  co_return *moved;
}

// What the output asks of the focus before its first key, in one call on the blocking pool: the
// focus given back to the previous application (the gate is asked once it settled), else the
// gate's answer and, when it lets the text through, whether the focus left the dictation's target.
struct FocusChecks {
  bool restored = false;
  std::optional<output::FocusBlockReason> gate;
  std::optional<std::optional<output::FocusBlockReason>> moved_away;  // asked when the gate passed
};

std::function<FocusChecks()> focus_checks_of(core::SessionId session_id) {
  return [session_id] {
    FocusChecks checks;
    checks.restored = restore_focus_to_previous_app();
    if (checks.restored) return checks;
    checks.gate = output::check_output_focus_gate();
    if (!checks.gate) checks.moved_away = moved_away(session_id);
    return checks;
  };
}

void show_answer_bubble(ResultProcessorState& state, const core::SessionId& session_id,
                        std::string text) {
  if (!state.hooks.app_available || !state.hooks.show_clickable_bubble) return;
  Result<> shown = state.hooks.show_clickable_bubble(session_id, std::move(text), "answer");
  if (shown) {
    log::info(kPipelineLogTarget, "💬 Answer bubble shown for session=" + session_id);
  } else {
    log::warn(kPipelineLogTarget, "⚠️ Failed to show answer bubble: " + shown.error());
  }
}

void show_pending_output_bubble(ResultProcessorState& state, const core::SessionId& session_id,
                                std::string text, std::string reason) {
  if (!state.hooks.app_available || !state.hooks.show_clickable_bubble) return;
  Result<> shown =
      state.hooks.show_clickable_bubble(session_id, std::move(text), std::move(reason));
  if (shown) {
    log::info(kPipelineLogTarget, "📋 Pending output bubble shown for session=" + session_id);
  } else {
    log::warn(kPipelineLogTarget, "⚠️ Failed to show pending output bubble: " + shown.error());
  }
}

void notify_accessibility_permission_missing(ResultProcessorState& state, const std::string& text) {
  commands::emit_event("permission-status-update",
                       {{"type", "permission_status_update"}, {"accessibility", false}});
  const core::AppState& app = state.hooks.state;
  if (app.permission_return_pending) app.permission_return_pending->store(true);
  commands::emit_event("save-pending-text", {{"pendingText", text}});
  if (app.undelivered_text) app.undelivered_text->set(text);
  (void)host::show_system_notification(std::string(kPermissionTitle), std::string(kPermissionBody));
}

void check_accessibility(ResultProcessorState& state, const std::string& job_text) {
  const core::AppState& app = state.hooks.state;
  if (!app.output_notice_shown || !app.accessibility_granted) return;
  if (app.output_notice_shown->load() || app.accessibility_granted->load()) return;
  auto permissions = platform::platform_factories().permissions();
  if (permissions && permissions->accessibility_status() == platform::PermissionStatus::Granted) {
    app.accessibility_granted->store(true);
    return;
  }
  notify_accessibility_permission_missing(state, job_text);
  app.output_notice_shown->store(true);
}

asio::awaitable<void> finish_output_session(ResultProcessorState& state,
                                            const core::SessionId& session_id, bool success) {
  const bool holds_mute = audio::mute_guard().ref_count() != 0;
  if (success && audio::beep_sounds_enabled()) {
    if (holds_mute) {
      (void)co_await audio::release_mute_guard(session_id);
      co_await state.clock->sleep_for(kBeforeCompletionCue);
    }
    if (audio::beeps_enabled("completion beep")) audio::play_completion_beep();
  } else if (holds_mute) {
    (void)co_await audio::release_mute_guard(session_id);
  }
  if (state.hooks.update_tray_after_output) state.hooks.update_tray_after_output();
  if (!state.hooks.app_available) co_return;
  if (success) {
    if (state.hooks.request_bubble_hide) {
      Result<> hidden = co_await state.hooks.request_bubble_hide("normal-completion", session_id);
      if (!hidden) {
        log::warn(kPipelineLogTarget,
                  "⚠️ Failed to hide bubble for session " + session_id + ": " + hidden.error());
      }
    }
    input::unregister_escape_shortcut();
  } else {
    log::info(kPipelineLogTarget,
              "🫧 [BUBBLE] Skip auto-hide on normal completion (output blocked by focus gating) "
              "session=" +
                  session_id);
  }
}

}  // namespace

asio::awaitable<FinalOutputReport> output_final_text(FinalOutput out, ResultProcessorState& state) {
  const core::SessionId session_id = out.job.meta.session_id;
  const PipelineHooks& hooks = state.hooks;
  if (hooks.final_result) hooks.final_result(out.final_text, false, session_id);
  DeferredHistoryUpdate history_update(history_update_of(out, hooks));

  FinalOutputReport report;
  if (out.editing.output_mode == OutputMode::Answer) {
    log::info(kPipelineLogTarget,
              "💬 [OutputMode] Answer: showing bubble output (session=" + session_id + ")");
    show_answer_bubble(state, session_id, out.final_text);
  } else {
    Result<FocusChecks> asked = co_await runtime::run_blocking(focus_checks_of(session_id));
    const FocusChecks checks = asked ? *asked : FocusChecks{};
    std::optional<output::FocusBlockReason> blocked = checks.gate;
    if (checks.restored) {
      co_await state.clock->sleep_for(kAfterFocusRestore);
      blocked = co_await check_gate();
    }
    if (blocked && *blocked != output::FocusBlockReason::SecureInput && hooks.bubble_phase &&
        hooks.bubble_phase() == input::BubblePhase::PolishRejected) {
      blocked = co_await recover_output_focus(state, session_id);
    }
    if (!blocked && checks.moved_away) blocked = *checks.moved_away;
    if (!blocked && !checks.moved_away) blocked = co_await moved_away_from_target(session_id);
    if (blocked) {
      const std::string reason(output::focus_block_reason_name(*blocked));
      log::info(kPipelineLogTarget,
                "⏸️ 输出被阻止: 焦点不在可编辑区域 (原因: " + reason + ")");
      output::set_pending_output(session_id, out.final_text, *blocked);
      show_pending_output_bubble(state, session_id, out.final_text, reason);
    } else {
      const bool owns_bubble =
          hooks.active_bubble_session && hooks.active_bubble_session() == session_id;
      const bool capturing = hooks.capturing && hooks.capturing();
      const bool hides_bubble = owns_bubble && !capturing && hooks.app_available;
      if (hides_bubble && hooks.emit_bubble_phase) {
        hooks.emit_bubble_phase(input::BubblePhase::Typing, session_id);
      }
      const auto before = state.clock->now();
      auto injected = co_await runtime::run_blocking(typing_of(out.final_text));
      report.typing_ms = whole_ms(state.clock->now() - before);
      report.typed = injected && *injected;
      // The bubble hides once the keys are out: its window's work on the display and the main
      // loop stays out of the way of the first character.
      if (hides_bubble && hooks.request_bubble_hide) {
        runtime::spawn_detached(hide_at_output_start(state, session_id));
      }
    }
  }
  std::optional<runtime::OneshotReceiver<bool>> history_updated = history_update.queue();

  log::info(kPipelineLogTarget,
            fmt::format("📝 [PostEdit] Checking conditions: text_output_success={}, session={}",
                        report.typed, session_id));
  if (report.typed && !hooks.app_available) {
    log::warn(kPipelineLogTarget,
              "📝 [PostEdit] get_app_handle() returned None (session=" + session_id + ")");
  } else if (report.typed && hooks.start_post_edit_tracking) {
    log::info(kPipelineLogTarget,
              "📝 [PostEdit] Calling start_post_edit_tracking (session=" + session_id + ")");
    hooks.start_post_edit_tracking(session_id, out.final_text);
  }
  if (hooks.final_result) hooks.final_result(out.final_text, true, session_id);
  // The home view reloads on "transcription_complete": by then the record holds what went out.
  if (history_updated) (void)co_await history_updated->recv();
  co_await count_in_statistics(out, state);
  commands::emit_event("transcription_complete", {{"text", out.final_text}, {"success", true}});

  if (report.typed && hooks.take_enter_after_output_mark &&
      hooks.take_enter_after_output_mark(session_id)) {
    co_await state.clock->sleep_for(kBeforeEnter);
    if (auto keyboard = input::create_keyboard_simulator()) {
      input::KeyboardSimulator& keys = **keyboard;
      (void)input::without_held_modifiers(keys,
                                          [&] { return keys.click(input::SimulatedKey::Return); });
    }
  }
  if (hooks.app_available) check_accessibility(state, out.job.text);
  co_await finish_output_session(state, session_id, report.typed);
  send_session_completed(session_completed_record(
      out, OutputFacts(report.typed, report.typing_ms, whole_ms(state.clock->now() - out.started),
                       current_provider_id())));
  co_return report;
}

}  // namespace murmurpad::pipeline
