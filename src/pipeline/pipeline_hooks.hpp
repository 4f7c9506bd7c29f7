// What the result pipeline needs of the modules above it (recording sessions, bubble and tray,
// the AI chat client, history), as one table of calls that the application and the headless
// driver fill at start-up; start-up refuses to go on while missing_pipeline_hooks() names one.
// The bare tests of the pipeline fill what their steps reach: there an empty entry's step is
// skipped and its queries answer as a desktop without the neighbour would (no session, no
// realtime text, no marks). The styles lookup, the chat client and the translation engines are
// always called.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "core/style_mode.hpp"
#include "input/trigger_host_actions.hpp"
#include "pipeline/chat_request.hpp"
#include "pipeline/front_window.hpp"
#include "pipeline/result_style.hpp"
#include "runtime/result.hpp"

namespace murmurpad::pipeline {

namespace asio = boost::asio;

// A pool session's state as the output order reads it.
enum class PoolSessionState : std::uint8_t { Idle = 0, Recording = 1, Processing = 2 };

// What was finally output for a session, for its history record.
struct HistoryFinalText {
  std::string session_id;
  std::string final_text;
  // An AI stage (polishing, editing) produced the final text.
  bool ai_stage = false;
  // A polished text that was not used, in the user interface's script.
  std::optional<std::string> rejected_polished_text;
  std::optional<std::string> style_id;
  // The session's transcript, the text the record started from.
  std::optional<std::string> transcript;
};

// A shortcut the bubble offers beside an error: the label's text key and the command it runs.
struct BubbleErrorAction {
  std::string label_key;
  std::string command;
  bool operator==(const BubbleErrorAction&) const = default;
};

struct PipelineHooks {
  // Whether the application runs with its windows and state (false in bare tests): without it
  // the bubble steps and AI editing are skipped.
  bool app_available = false;
  core::AppState state;

  // Recording sessions: the pool session with this id (none when the pool has none) and the
  // marks the trigger left for the session, each taken once.
  std::function<std::optional<PoolSessionState>(const core::SessionId&)> session_state;
  std::function<bool(const core::SessionId&)> remove_shortcut_start_token;
  std::function<std::uint8_t(const core::SessionId&)> take_shortcut_mode;
  std::function<std::optional<core::StyleMode>(const core::SessionId&)> take_style_mode;
  std::function<bool(const core::SessionId&)> take_execute_instruction_mark;
  std::function<bool(const core::SessionId&)> take_enter_after_output_mark;
  // The capture stream is recording a new dictation.
  std::function<bool()> capturing;
  // Realtime streaming already shows this session's text.
  std::function<bool(const core::SessionId&)> has_realtime_result;

  // Bubble and tray.
  std::function<void(input::BubblePhase, std::optional<core::SessionId>)> emit_bubble_phase;
  // Stores the phase without telling the pages.
  std::function<void(input::BubblePhase)> set_bubble_phase;
  std::function<input::BubblePhase()> bubble_phase;
  std::function<std::optional<core::SessionId>()> active_bubble_session;
  std::function<asio::awaitable<Result<>>(std::string reason, core::SessionId)> request_bubble_hide;
  std::function<asio::awaitable<Result<>>(std::string reason)> hide_floating_bubble;
  std::function<Result<>(bool)> set_bubble_click_through;
  // The clickable bubble with a text and the reason it is shown ("answer", a focus block reason).
  std::function<Result<>(core::SessionId, std::string text, std::string reason)>
      show_clickable_bubble;
  std::function<void(std::string text, bool is_final, core::SessionId)> emit_transcription_update;
  // The bubble shows that the model is thinking over the session's text.
  std::function<void(core::SessionId)> emit_bubble_polishing_thinking;
  // A failed AI stage: the action the bubble offers for the error (none for most errors), the
  // error in the interface language, and the bubble showing both.
  std::function<std::optional<BubbleErrorAction>(std::string_view error)> suggest_error_action;
  std::function<std::string(std::string_view error)> localize_error;
  std::function<Result<>(core::SessionId, std::string text, BubbleErrorAction action)>
      show_error_in_bubble;
  // Back towards idle once a session's output is over.
  std::function<void()> update_tray_after_output;
  // The front window the user dictates into; it blocks on the display and accessibility
  // round-trips, so the pipeline calls it on the blocking pool, once per dictation, when the
  // transcription worker has not read it already. Without it the style match sees no window and
  // the polishing request carries no window context.
  std::function<FrontWindowRead()> front_window;
  // The style of the result (the shortcut's choice, else the one matched to the window), loaded
  // with the same read of the user's styles; none for the "none" choice or without styles.
  std::function<std::optional<ResultStyle>(const std::optional<core::StyleMode>&,
                                           const FrontWindowRead&)>
      resolve_style;
  // The chat-completions client of AI polishing and editing.
  std::function<asio::awaitable<Result<ChatReply>>(ChatRequest)> chat_completion;
  // The translation engines: engine id, credentials, target and text; the translation or an
  // error.
  std::function<asio::awaitable<Result<std::string>>(std::string engine, std::string credentials,
                                                     std::string target, std::string text)>
      translate;
  // Usage events: the name and its parameters.
  std::function<asio::awaitable<void>(std::string name, nlohmann::ordered_json params)>
      send_usage_event;
  // Usage statistics: counts a delivered text (trimmed, not empty) with the recording's length
  // in seconds and the result's language (none when empty); the answer is only logged.
  std::function<asio::awaitable<Result<>>(std::string text, float seconds,
                                          std::optional<std::string> language)>
      update_stats;
  // Learns from the user's corrections after the text was typed.
  std::function<void(const core::SessionId&, const std::string& text)> start_post_edit_tracking;

  // History: writes the final text into the session's record (false without a history or a
  // record for the session, an error when saving failed); the style a record names when the
  // result has none (the one matched to the dictation's window); the texts of the newest
  // records, newest first, for the polishing context. The context leaves out the record of the
  // dictation being polished: it already holds that dictation's own raw text.
  std::function<Result<bool>(const HistoryFinalText&)> persist_history_final_text;
  std::function<std::optional<std::string>(const FrontWindowRead&)> history_style_match;
  std::function<std::vector<std::string>(const std::optional<core::SessionId>& leave_out)>
      recent_history_texts;
  // The texts of up to three of the newest records of a scene type ("work"), newest first.
  std::function<std::vector<std::string>(const std::string& scene_type,
                                         const std::optional<core::SessionId>& leave_out)>
      recent_scene_texts;

  // Gives the bubble and the last-result slot the final text (twice: before and after delivery).
  std::function<void(const std::string& text, bool is_final, const core::SessionId&)> final_result;
};

// The names ("pipeline.resolve_style", …) of the entries left empty, in table order.
std::vector<std::string> missing_pipeline_hooks(const PipelineHooks& hooks);

}  // namespace murmurpad::pipeline
