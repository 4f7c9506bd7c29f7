/*
 * Answers the front end's commands on text that is waiting because it could not be typed, and on a
 * rejected polish. Each handler takes its own copy of the pending output, acts on it, and clears
 * it by session identifier. Copy, dismiss and retry then bring the bubble back to Ready and
 * release Escape through `release_bubble`. Copy and retry clear the text only after it has reached
 * its destination, so a failure leaves it available for another attempt. The two polish commands
 * hand the decision to the pipeline and wait for its result.
 */
#include "tray/pending_output_commands.hpp"

#include <array>
#include <atomic>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "commands/trace_span.hpp"
#include "input/shortcut_registration.hpp"
#include "log/log.hpp"
#include "output/clipboard.hpp"
#include "output/focus_monitor.hpp"
#include "output/text_injection.hpp"
#include "pipeline/focus_restore.hpp"
#include "pipeline/polish_decisions.hpp"
#include "tray/log_targets.hpp"
#include "tray/tray_desktop.hpp"

namespace murmurpad::tray {
namespace {

// A function-local static, so the flag exists at its first use, whatever the order in which other
// statics are set up.
std::atomic<bool>& app_handle() {
  static std::atomic<bool> recorded{false};
  return recorded;
}

// Escape released, click-through back on: the bubble, back at Ready, no longer waits for the
// user.
void release_bubble(std::string_view after, const log::SpanRef& span) {
  // A failure to restore click-through is only logged: by now the command has done its work, and
  // its answer stays the same.
  const std::shared_ptr<DesktopBubble> bubble = tray_desktop().bubble();
  input::unregister_escape_shortcut();
  if (Result<> through = bubble->set_bubble_click_through(true); !through) {
    log::warn(
        kBubbleCommandsTarget,
        "📋 Failed to re-enable click-through after " + std::string(after) + ": " + through.error(),
        {}, span);
  }
}

commands::CommandAnswer get_pending_output_body(const commands::CommandCall&) {
  const std::optional<output::PendingOutput> pending = output::read_pending_output();
  nlohmann::ordered_json answer;
  // All four keys are present in every answer; with nothing pending, `hasPending` is false and the
  // other three are null.
  answer["hasPending"] = pending.has_value();
  answer["sessionId"] = pending ? nlohmann::ordered_json(pending->session_id) : nullptr;
  answer["text"] = pending ? nlohmann::ordered_json(pending->text) : nullptr;
  answer["reason"] =
      pending
          ? nlohmann::ordered_json(std::string(output::focus_block_reason_name(pending->reason)))
          : nullptr;
  return commands::value_answer(answer);
}

commands::CommandAnswer copy_pending_output_body(const commands::CommandCall& call) {
  const log::SpanRef span = commands::create_trace_span(call.name).span;
  const std::optional<output::PendingOutput> pending = output::read_pending_output();
  // Nothing pending is answered with false before the application handle is looked at, so it is no
  // error even in the headless back end.
  if (!pending) return commands::bool_answer(false);
  if (!app_handle().load()) return commands::error_answer("No app handle available");
  if (Result<> copied = output::write_clipboard_text(pending->text); !copied) {
    return commands::error_answer(copied.error());
  }
  // Clearing comes after the clipboard write, whose failure returns above with the text still
  // pending. The session identifier names the output that was copied.
  output::clear_pending_output_of(pending->session_id);
  const std::shared_ptr<DesktopBubble> bubble = tray_desktop().bubble();
  (void)bubble->emit_bubble_phase(BubblePhase::Ready, pending->session_id);
  bubble->clear_active_bubble_session(pending->session_id);
  log::info(kBubbleCommandsTarget, "📋 Pending output copied to clipboard", {}, span);
  release_bubble("copy", span);
  (void)pipeline::restore_focus_to_previous_app();
  return commands::bool_answer(true);
}

// Copies the text given in the call; the pending output and the bubble stay as they are.
commands::CommandAnswer copy_text_body(const commands::CommandCall& call) {
  if (!app_handle().load()) return commands::error_answer("No app handle available");
  return commands::to_answer(output::write_clipboard_text(call.args.get<std::string>("text")));
}

commands::CommandAnswer dismiss_pending_output_body(const commands::CommandCall& call) {
  const log::SpanRef span = commands::create_trace_span(call.name).span;
  const std::optional<output::PendingOutput> pending = output::read_pending_output();
  // Stays empty when nothing is pending; the bubble is then still sent to Ready, without a
  // session.
  std::optional<core::SessionId> session;
  if (pending) {
    tray_desktop().bubble()->clear_active_bubble_session(pending->session_id);
    session = pending->session_id;
    output::clear_pending_output_of(pending->session_id);
  }
  log::info(kBubbleCommandsTarget, "🗑️ Pending output dismissed", {}, span);
  // Without an application handle the pending text is dropped all the same, but Escape,
  // click-through and focus are left alone.
  if (app_handle().load()) {
    (void)tray_desktop().bubble()->emit_bubble_phase(BubblePhase::Ready, session);
    release_bubble("dismiss", span);
    (void)pipeline::restore_focus_to_previous_app();
  }
  return commands::null_answer();
}

commands::CommandAnswer retry_pending_output_body(const commands::CommandCall& call) {
  const log::SpanRef span = commands::create_trace_span(call.name).span;
  const std::optional<output::PendingOutput> pending = output::read_pending_output();
  if (!pending) return commands::bool_answer(false);
  // The gate is asked before typing, because the user may still be in a place that takes no text.
  // A blocked retry answers false and keeps the pending output; a failed injection below answers
  // with an error and keeps it too.
  if (const std::optional<output::FocusBlockReason> blocked = output::check_output_focus_gate()) {
    log::info(kBubbleCommandsTarget,
              "⏸️ Retry failed: focus still invalid (" +
                  std::string(output::focus_block_reason_name(*blocked)) + ")",
              {}, span);
    return commands::bool_answer(false);
  }
  if (Result<> typed = output::inject_text(pending->text, true); !typed) {
    return commands::error_answer("Failed to type pending text: " + typed.error());
  }
  log::info(kBubbleCommandsTarget,
            "✅ Pending output retry successful for session " + pending->session_id, {}, span);
  // From here the text has been typed, so it must leave the pending slot, or a further retry would
  // type it a second time. Unlike copy and dismiss, this path does not move the focus afterwards.
  output::clear_pending_output_of(pending->session_id);
  // Typed at last: the bubble stops offering the text, as after a copy.
  const std::shared_ptr<DesktopBubble> bubble = tray_desktop().bubble();
  bubble->clear_active_bubble_session(pending->session_id);
  (void)bubble->emit_bubble_phase(BubblePhase::Ready, pending->session_id);
  release_bubble("retry", span);
  return commands::bool_answer(true);
}

// Shared by both polish commands, which differ only in `reject`. The call is taken by value, so
// its arguments stay valid while the coroutine is suspended.
asio::awaitable<commands::CommandAnswer> resolve_polish(commands::AsyncCommandCall call,
                                                        bool reject) {
  // The session is optional in the call; without one, the pipeline receives an empty value.
  std::optional<core::SessionId> session = call.args.optional<std::string>("sessionId");
  Result<bool> resolved =
      co_await pipeline::postprocess_and_output_text(std::move(session), reject);
  // An error is answered with true, like a successful true; only a result of false reaches the
  // front end as false.
  co_return commands::bool_answer(resolved.value_or(true));
}

asio::awaitable<commands::CommandAnswer> accept_polish_body(commands::AsyncCommandCall call) {
  co_return co_await resolve_polish(std::move(call), false);
}

asio::awaitable<commands::CommandAnswer> reject_polish_body(commands::AsyncCommandCall call) {
  co_return co_await resolve_polish(std::move(call), true);
}

}  // namespace

// The flag is only ever set, never reset, so recording it again changes nothing.
void record_app_handle() {
  app_handle().store(true);
}

void register_pending_output_commands() {
  // The polish pair is registered through `async_body` because it awaits the pipeline; the other
  // five finish within the call.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "get_pending_output", .body = &get_pending_output_body},
      {.name = "copy_pending_output", .body = &copy_pending_output_body},
      {.name = "copy_text_to_clipboard", .body = &copy_text_body},
      {.name = "dismiss_pending_output", .body = &dismiss_pending_output_body},
      {.name = "retry_pending_output", .body = &retry_pending_output_body},
      {.name = "accept_polish_rejection", .async_body = &accept_polish_body},
      {.name = "reject_polish_rejection", .async_body = &reject_polish_body},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::tray
