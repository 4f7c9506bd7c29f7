/*
 * Turns a transcription failure, given as a text or a kind, into a short message in the interface
 * language and shows it in the bubble. Classifying a text gives a reason (a text key and details)
 * that is rendered at once and also kept in the notice, while a separate word search over the same
 * text picks the settings shortcut. The handler resets the tray, cancels the session's output and
 * finishes it in the pool before it shows anything, because showing can wait for the whole display
 * time. A session that is the kept failed dictation is handed to tell_failed_dictation instead.
 */
#include "transcription/error_handling.hpp"

#include <chrono>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "commands/front_end_events.hpp"
#include "core/ui_language.hpp"
#include "core/ui_texts.hpp"
#include "log/log.hpp"
#include "pipeline/session_output_order.hpp"
#include "runtime/clock.hpp"
#include "sessions/session_pool.hpp"
#include "sessions/session_services.hpp"
#include "sessions/trace_context.hpp"
#include "transcription/failed_dictation.hpp"
#include "transcription/log_targets.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::transcription {
namespace {

// Counted in decoded characters, not bytes: 50 Chinese characters take 150 bytes in UTF-8 and
// still fit.
constexpr std::size_t kDetailChars = 50;
constexpr std::chrono::seconds kErrorShownFor{3};

struct Category {
  std::vector<std::string_view> words;
  std::string_view key;
};

// The order of the rows is their priority, since the first row with a matching word wins:
// "Connection timeout" is a time-out, not a network error, and "no api key configured" has to
// stand before "api key", which it contains. Words must be in lower case because they are searched
// in lower-cased text. The views point at string literals; text built at run time would have to
// outlive the table.
const std::vector<Category>& categories() {
  static const std::vector<Category> table = {
      // "timed out", "transfer failed" and "tls failed" are the HTTP client's own words for a
      // time-out and a connection that broke: the address in its text ("/audio/...") would
      // otherwise make a lost connection an audio failure.
      {{"timeout", "timed out", "超时"}, "error.timeout"},
      {{"network", "connect", "transfer failed", "tls failed", "网络", "连接"}, "error.network"},
      // A missing key is not a wrong one: the user has not entered any yet.
      {{"no api key configured"}, "error.no_api_key"},
      {{"api key", "api_key", "密钥", "unauthorized"}, "error.api_key"},
      {{"rate limit", "too many", "频率"}, "error.rate_limit"},
      {{"model", "模型"}, "error.model"},
      {{"audio", "音频"}, "error.audio"},
      {{"server", "服务", "500", "502", "503"}, "error.server"},
  };
  return table;
}

// A plain substring search that respects case, so callers pass lower-cased text and a word such as
// "init" also matches "initialize".
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// Steps through whole characters so that the cut never splits a multi-byte one and leaves broken
// UTF-8. A text with fewer characters than the count comes back complete.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < count && pos < text.size(); ++i)
    (void)unicode::decode_next(text, pos);
  return std::string(text.substr(0, pos));
}

}  // namespace

std::string localized_text(std::string_view key) {
  return core::translate_ui_text(key, core::current_ui_language());
}

ErrorReason classify_transcription_error(std::string_view error_text) {
  const std::string lower = unicode::to_lower(error_text);
  for (const Category& category : categories()) {
    for (std::string_view word : category.words) {
      if (lower.find(word) != std::string::npos) return ErrorReason{std::string(category.key), {}};
    }
  }
  // Only the fallback reason carries details, taken from the original text and not from its
  // lower-cased copy. A text of 50 characters stays whole; one of 51 becomes its first 50 and
  // "...".
  std::string details = unicode::scalar_count(error_text) <= kDetailChars
                            ? std::string(error_text)
                            : first_chars(error_text, kDetailChars) + "...";
  return ErrorReason{"error.transcription_failed", std::move(details)};
}

std::string localized_reason(const ErrorReason& reason) {
  std::string text = localized_text(reason.key);
  const std::string placeholder = "{details}";
  // The search goes on behind the inserted details. Details that themselves contain "{details}"
  // are therefore left as they are; searching from the same place again would replace them without
  // end.
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + reason.details.size())) {
    text.replace(at, placeholder.size(), reason.details);
  }
  return text;
}

std::string localize_transcription_error(std::string_view error_text) {
  return localized_reason(classify_transcription_error(error_text));
}

// Works from the text and not from the classified reason, so the two can differ: "HTTP 401"
// matches no row of the table and gets the general message, yet it offers the API settings.
std::optional<BubbleAction> suggest_error_action(std::string_view error_text) {
  const std::string lower = unicode::to_lower(error_text);
  if (contains_any(lower, {"api key", "api_key", "密钥", "unauthorized", "unavailable",
                           "invalid key", "401"})) {
    return BubbleAction{"action.open_api_settings", "open_api_settings"};
  }
  // The word for a model is not enough: "model rejected the input" offers nothing, while "model
  // not found" opens the model settings. The key words are tested first and win when both kinds
  // occur.
  if (contains_any(lower, {"model", "模型"}) &&
      contains_any(lower, {"load", "init", "加载", "初始化", "download", "下载", "not found",
                           "找不到", "missing", "缺失"})) {
    return BubbleAction{"action.open_model_settings", "open_model_settings"};
  }
  return std::nullopt;
}

namespace {

ErrorNotice notice_of(ErrorReason reason, std::optional<BubbleAction> action) {
  // The message has to be rendered before the reason is moved into the notice.
  std::string message = localized_reason(reason);
  return ErrorNotice{std::move(message), std::move(action), std::move(reason)};
}

}  // namespace

ErrorNotice describe_error(std::string_view error_text) {
  return notice_of(classify_transcription_error(error_text), suggest_error_action(error_text));
}

ErrorNotice describe_transcription_error(const core::TranscriptionError& error) {
  using Kind = core::TranscriptionError::Kind;
  // Only AudioProcessingError is judged by its text; the other kinds have a fixed reason and their
  // message is not looked at. A kind that is not listed, including one added to the enum later,
  // ends in the default as a server error.
  switch (error.kind()) {
    case Kind::AudioProcessingError:
      return describe_error(error.message());
    case Kind::InvalidApiKey:
      return notice_of(ErrorReason{"error.api_key", {}},
                       BubbleAction{"action.open_api_settings", "open_api_settings"});
    case Kind::NetworkTimeout:
      return notice_of(ErrorReason{"error.timeout", {}}, std::nullopt);
    case Kind::ApiRateLimit:
    case Kind::ApiQuotaExceeded:
      return notice_of(ErrorReason{"error.rate_limit", {}}, std::nullopt);
    case Kind::InvalidAudioFormat:
    case Kind::AudioTooShort:
    case Kind::AudioTooLong:
      return notice_of(ErrorReason{"error.audio", {}}, std::nullopt);
    default:
      return notice_of(ErrorReason{"error.server", {}}, std::nullopt);
  }
}

boost::asio::awaitable<void> emit_transcription_error_update(
    std::string message, std::optional<core::SessionId> session_id,
    std::optional<std::string> hide_reason) {
  nlohmann::ordered_json payload;
  payload["text"] = "";
  payload["is_final"] = true;
  payload["timestamp"] = runtime::unix_millis();
  payload["display_in_bubble"] = true;
  // Without a session the update gets a fresh id, but the later clear event carries null rather
  // than that id.
  payload["session_id"] = session_id.value_or(sessions::new_uuid_text());
  payload["error"] = std::move(message);
  commands::emit_event("transcription-update", payload);
  sessions::Env env = sessions::recording_environment();
  co_await env->clock->sleep_for(kErrorShownFor);
  // The wait above comes first in both cases, so the caller resumes after three seconds even when
  // nothing is cleared.
  if (!hide_reason) co_return;
  nlohmann::ordered_json cleared;
  cleared["session_id"] = session_id ? nlohmann::ordered_json(*session_id) : nullptr;
  commands::emit_event("bubble-clear-transcription", cleared);
  if (session_id)
    (void)co_await env->bubble->request_bubble_hide(std::move(*hide_reason), *session_id);
}

boost::asio::awaitable<bool> show_error_in_bubble(std::string context, ErrorNotice notice,
                                                  std::optional<core::SessionId> session_id,
                                                  std::string hide_reason) {
  // The check comes before any bubble call, because that path chooses between bubble and
  // notification itself. The hide reason is not used there.
  if (session_id && is_failed_dictation(*session_id)) {
    co_return co_await tell_failed_dictation(std::move(context), std::move(notice), *session_id);
  }
  sessions::Env env = sessions::recording_environment();
  // A shown persistent bubble waits for the user: the error text's time-out neither clears nor
  // hides it (the page's clear would take the persistent bubble away with the text).
  std::optional<std::string> hide_after = std::move(hide_reason);
  if (notice.action) {
    log::info(kErrorTarget,
              "🔔 [" + context + "] Showing persistent error bubble (requires acknowledgment)");
    // The message is copied because the error update below still needs it.
    Result<> shown = co_await env->bubble->show_clickable_bubble(
        session_id, notice.message, std::string("error"), std::move(notice.action));
    if (shown) {
      // Dropped only once the bubble is really shown. If showing fails, the reason stays and the
      // error is cleared and hidden after its time like one without a shortcut.
      hide_after.reset();
    } else {
      log::warn(kErrorTarget, "Failed to show persistent error bubble: " + shown.error());
    }
  }
  const bool waits = !hide_after.has_value();
  co_await emit_transcription_error_update(std::move(notice.message), session_id,
                                           std::move(hide_after));
  co_return waits;
}

boost::asio::awaitable<void> handle_transcription_error(std::string error_text, std::string context,
                                                        std::optional<core::SessionId> session_id) {
  log::error(kErrorTarget, "❌ [" + context + "] Transcription error: " + error_text);
  sessions::Env env = sessions::recording_environment();
  env->tray->force_tray_state(sessions::TrayState::Ready);
  env->tray->schedule_tray_menu_update(false, false);
  env->tray->schedule_tray_tooltip_update(localized_text("tray.tooltip.ready"));
  env->tray->clear_animation_flag(sessions::TrayState::Recording);
  env->tray->clear_animation_flag(sessions::TrayState::Transcribing);
  if (session_id) {
    co_await env->pipeline->cancel_session_output(*session_id);
    // The session may have left the pool by now; then there is nothing to finish. The generation
    // passed on is that of the session just found.
    if (sessions::SessionRef session = env->pool->find_session_by_id(*session_id)) {
      env->pool->processing_complete(*session_id, session->generation());
      (void)env->pool->try_reset_session_to_idle(*session);
    }
  }
  (void)co_await show_error_in_bubble(context, describe_error(error_text), session_id,
                                      std::string("error-handling-timeout"));
  // Logged when the display is over, so in the bubble case at least three seconds after the tray
  // was reset.
  log::info(kErrorTarget, "🔄 [" + context + "] Error handled, UI reset to ready state");
}

}  // namespace murmurpad::transcription
