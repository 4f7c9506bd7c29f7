// The paste-previous shortcut: the pending output first (and the pending output is then done
// with), else the newest dictation of the history. Every outcome is a log line.
#include <string>

#include "input/shortcut_log.hpp"
#include "input/shortcut_press.hpp"
#include "input/shortcut_registration.hpp"
#include "log/log.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::input {
namespace {

// Counts Unicode scalar values, not bytes: "né" is 3 bytes in UTF-8 and logs as "2 chars". The log
// gets only the length, not the dictated text.
std::string chars(const std::string& text) {
  return std::to_string(unicode::scalar_count(text)) + " chars";
}

}  // namespace

asio::awaitable<void> ShortcutPressHandler::paste_previous_result() {
  // A pending output decides the whole call: once there is one, each path below ends in co_return,
  // so neither a blank text nor a failed paste falls through to the history.
  if (std::optional<PendingOutputText> pending = services_->pending_output()) {
    if (unicode::trim(pending->text).empty()) {
      log::warn(kShortcutsShellTarget, "📋 Pending output is empty");
      co_return;
    }
    log::info(kShortcutsShellTarget, "📋 Pasting pending output: " + chars(pending->text));
    // On failure the pending output is left in place, so pressing the shortcut again retries the
    // same text. That is why the clearing below comes only after a successful paste.
    Result<> pasted = co_await services_->inject_text(pending->text);
    if (!pasted) {
      log::error(kShortcutsShellTarget, "❌ Failed to paste pending output: " + pasted.error());
      co_return;
    }
    services_->clear_pending_output();
    services_->clear_active_bubble_session(pending->session_id);
    unregister_escape_shortcut();
    spawn_hide_pending_output_bubble("pending-output-paste-previous");
    log::info(kShortcutsShellTarget, "✅ Successfully pasted pending output");
    co_return;
  }

  Result<LastHistoryText> last = services_->last_history_text();
  if (!last) {
    log::error(kShortcutsShellTarget, "❌ Failed to get last record from history: " + last.error());
    co_return;
  }
  // Only Record carries on past the switch; the other two answers have no text to paste.
  switch (last->answer) {
    case LastHistoryText::Answer::NoHistoryManager:
      log::error(kShortcutsShellTarget, "❌ History manager not available");
      co_return;
    case LastHistoryText::Answer::NoRecord:
      log::warn(kShortcutsShellTarget, "📋 No previous transcription found in history");
      co_return;
    case LastHistoryText::Answer::Record:
      break;
  }
  // Only a text of length zero stops here. Unlike the pending output it is not trimmed first, so a
  // history text of spaces is still pasted.
  if (last->text.empty()) {
    log::warn(kShortcutsShellTarget, "📋 Previous transcription is empty");
    co_return;
  }
  log::info(kShortcutsShellTarget, "📋 Pasting previous result: " + chars(last->text));
  Result<> pasted = co_await services_->inject_text(last->text);
  if (pasted) {
    log::info(kShortcutsShellTarget, "✅ Successfully pasted previous result");
  } else {
    log::error(kShortcutsShellTarget, "❌ Failed to paste previous result: " + pasted.error());
  }
}

}  // namespace murmurpad::input
