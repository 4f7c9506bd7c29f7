/*
 * Answers the requests of the press handling from fields a test sets, and appends a short line of
 * text for what was asked, so that a test can compare one ordered list. Starts and stops funnel
 * into toggle_recording and stop_recording_if_active, which flip the recording flag that later
 * requests see. call_command works from the other end: it sends a command through the dispatcher
 * and blocks until the reply arrives.
 */
#include "input/shortcuts/shortcut_fakes.hpp"

#include <future>
#include <memory>

#include "commands/dispatcher.hpp"

namespace murmurpad::input {

// Goes through the toggle, so a start asked for while the fake is recording is listed as "stop"
// and ends the recording.
asio::awaitable<Result<std::string>> FakeShortcutServices::start_voice_recording(
    std::string source) {
  co_return co_await toggle_recording(std::move(source));
}

asio::awaitable<Result<>> FakeShortcutServices::stop_voice_recording_and_transcribe() {
  (void)co_await stop_recording_if_active();
  co_return Result<>();
}

asio::awaitable<Result<>> FakeShortcutServices::cancel_current_recording() {
  record("cancel");
  recording = false;
  co_return Result<>();
}

asio::awaitable<void> FakeShortcutServices::special_trigger_silent_cancel() {
  (void)co_await silent_cancel_recording("special_trigger_silent_cancel");
}

asio::awaitable<Result<>> FakeShortcutServices::show_bubble_notice(std::string text) {
  record("notice " + text);
  co_return Result<>();
}

asio::awaitable<void> FakeShortcutServices::apply_deferred_start_effects() {
  record("deferred effects");
  co_return;
}

// The answer decides what Escape does next: on true the handling leaves it at "reject polish", on
// false it goes on to "cancel".
asio::awaitable<Result<bool>> FakeShortcutServices::postprocess_and_output_text(bool reject) {
  record(reject ? "reject polish" : "accept polish");
  co_return polish_pending;
}

std::optional<std::string> FakeShortcutServices::pending_output_session() {
  if (!pending) return std::nullopt;
  return pending->session_id;
}

void FakeShortcutServices::clear_pending_output() {
  record("clear pending output");
  pending.reset();
}

asio::awaitable<Result<>> FakeShortcutServices::show_floating_bubble() {
  record("show bubble");
  co_return Result<>();
}

asio::awaitable<Result<>> FakeShortcutServices::hide_floating_bubble(std::string reason) {
  record("hide bubble " + reason);
  co_return Result<>();
}

void FakeShortcutServices::clear_active_bubble_session(const std::string& id) {
  record("clear bubble session " + id);
}

asio::awaitable<Result<std::string>> FakeShortcutServices::toggle_recording(std::string source) {
  if (recording) co_return co_await stop_recording_if_active();
  // Listed before the outcome is known, so a failed start shows up in the calls too, but leaves
  // the recording flag false.
  record("start " + source);
  if (fail_start) co_return fail("no microphone");
  // Until this wait ends, any_session_recording still answers false.
  if (while_starting) co_await while_starting();
  recording = true;
  co_return std::string("session-1");
}

asio::awaitable<Result<std::string>> FakeShortcutServices::stop_recording_if_active() {
  record("stop");
  recording = false;
  co_return std::string("Ready");
}

asio::awaitable<Result<std::string>> FakeShortcutServices::silent_cancel_recording(
    std::string reason) {
  record("silent cancel " + reason);
  recording = false;
  co_return std::string("Recording silently cancelled");
}

asio::awaitable<Result<>> FakeShortcutServices::inject_text(std::string text) {
  record("inject [" + text + "]");
  if (fail_inject) co_return fail("focus lost");
  co_return Result<>();
}

void FakeShortcutServices::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls.push_back(std::move(call));
}

std::vector<std::string> FakeShortcutServices::snapshot() const {
  std::lock_guard lock(mutex_);
  return calls;
}

commands::CommandAnswer call_command(std::string name, nlohmann::json args) {
  // Shared so that the callback holding it can be copied and can outlive this call; a promise
  // itself can only be moved.
  auto answer = std::make_shared<std::promise<commands::CommandAnswer>>();
  std::future<commands::CommandAnswer> answered = answer->get_future();
  const bool handed_over = commands::invoke_handler(
      commands::CommandRequest{.name = std::move(name),
                               .args = std::move(args),
                               .window = "main",
                               .reply = commands::CommandReply([answer](commands::CommandAnswer a) {
                                 answer->set_value(std::move(a));
                               })});
  // Waiting here would never end: the promise stays alive in this function and no reply would fill
  // it.
  if (!handed_over) return commands::CommandAnswer{.ok = false, .json = "\"not handed over\""};
  return answered.get();
}

}  // namespace murmurpad::input
