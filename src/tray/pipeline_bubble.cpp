/*
 * Connects the result pipeline and the transcription providers to the bubble and the tray by
 * filling in their hooks. Text updates, live or final, all pass through
 * `emit_transcription_update`, which stamps them and sends them to the front end as an event.
 * Clickable bubbles go through `show_pipeline_bubble` on the global executor, so the pipeline does
 * not wait for a window. The hooks share ownership of the bubble and thus keep it alive for as
 * long as they are installed.
 */
#include "tray/pipeline_bubble.hpp"

#include <chrono>

#include "commands/front_end_events.hpp"
#include "log/log.hpp"
#include "pipeline/result_processor_state.hpp"
#include "providers/service_hooks.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "tray/log_targets.hpp"
#include "tray/tray_process.hpp"

namespace murmurpad::tray {
namespace {

std::uint64_t unix_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A system clock set before 1970 gives a negative count, which the unsigned cast would turn into
  // a huge timestamp; it becomes 0 instead.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Live updates carry no bubble metadata and keep the default of being displayed in the bubble.
void forward_update(std::string text, bool is_final, core::SessionId session) {
  emit_transcription_update(text, is_final, session, std::nullopt);
}

// Any reason other than "answer" and "error" is worded as a pending output.
std::string_view failure_text(std::string_view reason) {
  if (reason == "answer") return "⚠️ Failed to show answer bubble: ";
  if (reason == "error") return "⚠️ Failed to show error in bubble: ";
  return "⚠️ Failed to show pending output bubble: ";
}

asio::awaitable<void> show_pipeline_bubble(std::shared_ptr<DesktopBubble> bubble,
                                           core::SessionId session, std::string text,
                                           std::string reason, std::optional<BubbleAction> action) {
  // The wording is chosen first, since `reason` is moved into the call below and can't be read
  // after it.
  const std::string failure(failure_text(reason));
  // The coroutine owns its strings and its reference to the bubble, so they outlast the hook call
  // that spawned it.
  Result<> shown = co_await bubble->show_clickable_bubble(session, std::move(text),
                                                          std::move(reason), std::move(action));
  if (!shown) log::warn(kBubbleCommandsTarget, failure + shown.error());
}

}  // namespace

void emit_transcription_update(std::string_view text, bool is_final, const core::SessionId& session,
                               const std::optional<TranscriptionBubbleMeta>& meta,
                               bool display_in_bubble) {
  commands::emit_event("transcription-update",
                       transcription_update_payload(text, is_final, unix_millis(), session, meta,
                                                    display_in_bubble));
}

void install_pipeline_bubble(pipeline::PipelineHooks& hooks, core::AppState state,
                             std::shared_ptr<DesktopBubble> bubble) {
  // The clickable bubble shows the window and waits for it to render: it runs as a task of its
  // own, and its failure is logged there.
  hooks.show_clickable_bubble = [bubble](core::SessionId session, std::string text,
                                         std::string reason) -> Result<> {
    // Success is returned as soon as the task is spawned, so it tells the pipeline nothing about
    // whether the bubble appeared.
    runtime::spawn_detached(runtime::global().executor(),
                            show_pipeline_bubble(bubble, std::move(session), std::move(text),
                                                 std::move(reason), std::nullopt));
    return {};
  };
  // A failed AI stage with an action for its error: the bubble offers it, as a task of its own.
  hooks.show_error_in_bubble = [bubble](core::SessionId session, std::string text,
                                        pipeline::BubbleErrorAction action) -> Result<> {
    // The label key and command move into the bubble's own action type; the reason is fixed to
    // "error", which also selects the log wording.
    BubbleAction offered{std::move(action.label_key), std::move(action.command)};
    runtime::spawn_detached(runtime::global().executor(),
                            show_pipeline_bubble(bubble, std::move(session), std::move(text),
                                                 "error", std::move(offered)));
    return {};
  };
  // The thinking phase of a running AI stage.
  hooks.emit_bubble_polishing_thinking = [bubble](const core::SessionId& session) {
    (void)bubble->emit_bubble_polishing_thinking(session);
  };
  hooks.emit_transcription_update = forward_update;
  hooks.final_result = [state](const std::string& text, bool is_final,
                               const core::SessionId& session) {
    // The slot may be absent. It is filled before the event goes out, so a listener reacting to
    // the event can already find the text there.
    if (state.last_result_text) state.last_result_text->set(text);
    emit_transcription_update(text, is_final, session, std::nullopt);
  };
}

void install_transcription_update_forwarder() {
  // Replaces whatever forwarder the shared result-processor state held and leaves its other hooks
  // untouched.
  pipeline::result_processor_state().hooks.emit_transcription_update = forward_update;
}

// The speech tray is looked up at each start and stop, not when the hooks are installed.
void install_provider_spin() {
  (void)providers::set_tray_transcribing_indicator(providers::TrayTranscribingIndicator{
      .start = [] { speech_tray().start_tray_transcribing_indicator(); },
      .stop = [] { speech_tray().stop_tray_transcribing_indicator(); }});
}

}  // namespace murmurpad::tray
