// A transcription that failed outside the worker's own handling (the preparation of a recording,
// a re-transcription): the tray goes back to ready, the session is finished in the result
// pipeline and the pool, and the user sees a short message in the bubble, with a settings
// shortcut when the error points at the key or a local model.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/transcription_error.hpp"
#include "pipeline/pipeline_hooks.hpp"

namespace murmurpad::transcription {

using BubbleAction = pipeline::BubbleErrorAction;

// The back-end text of an error key in the current interface language (English where a language
// has no text of its own).
std::string localized_text(std::string_view key);

// What the short message of a failure says, as a key of the text table and the details its
// "{details}" stands for, so that it can be told again in another interface language.
struct ErrorReason {
  std::string key;
  std::string details;
  bool operator==(const ErrorReason&) const = default;
};
// The reason of an error text, by the words it contains.
ErrorReason classify_transcription_error(std::string_view error_text);
// The reason's message in the current interface language.
std::string localized_reason(const ErrorReason& reason);
// The short message for an error text, by the words it contains.
std::string localize_transcription_error(std::string_view error_text);
std::optional<BubbleAction> suggest_error_action(std::string_view error_text);

// What the user is shown of a failure: the short message and, where the failure points at the
// key or a local model, the settings shortcut.
struct ErrorNotice {
  std::string message;
  std::optional<BubbleAction> action;
  ErrorReason reason;
};
ErrorNotice describe_error(std::string_view error_text);
// A failure of the transcription machinery, by its kind. A failure that carries the service's
// own text is told by that text, never by its debugging form or the kind's name.
ErrorNotice describe_transcription_error(const core::TranscriptionError& error);

// The "transcription-update" error payload with `message`: shown for 3 s, then the bubble text is
// cleared and, for a session, its bubble is hidden with `hide_reason`. Without a reason the bubble
// holds a persistent error that waits for the user: it is neither cleared nor hidden.
boost::asio::awaitable<void> emit_transcription_error_update(
    std::string message, std::optional<core::SessionId> session_id,
    std::optional<std::string> hide_reason);

// Shows a failure in the bubble. With a settings shortcut it is the persistent error bubble,
// which waits for the user; the error update follows it either way. The failure of the kept
// failed dictation (failed_dictation.hpp) is told as that dictation's instead, with its Retry.
// `context` names the caller in the log. Answers whether a shown bubble waits for the user.
boost::asio::awaitable<bool> show_error_in_bubble(std::string context, ErrorNotice notice,
                                                  std::optional<core::SessionId> session_id,
                                                  std::string hide_reason);

boost::asio::awaitable<void> handle_transcription_error(std::string error_text, std::string context,
                                                        std::optional<core::SessionId> session_id);

}  // namespace murmurpad::transcription
