// The marks a trigger leaves for the dictation it starts (style, shortcut mode, Enter after the
// output, instruction, and whether a shortcut started it), moved onto the session id by the
// recording start and read back by session id when the text is delivered; and the read
// accessors that tell whether a recording is going on.
//
// Each set, map and pending value has its own mutex, held only for one insert, remove or swap;
// the one-shot requests are atomics (input/trigger_host_actions.hpp) taken by one exchange, so a
// request raised once marks exactly one session.
#pragma once

#include <optional>

#include "core/app_state.hpp"
#include "core/shortcuts.hpp"
#include "core/style_mode.hpp"

namespace murmurpad::sessions {

// A shortcut is starting a recording: the next session that starts is marked as shortcut-started.
void add_shortcut_start_token();
// The start moves a pending shortcut token onto its session (and drops it otherwise), so tokens
// never pile up.
void claim_shortcut_start_token(const core::SessionId& session_id);
// True when the session was started by a shortcut and not asked before.
bool remove_shortcut_start_token(const core::SessionId& session_id);

void set_pending_style_mode(core::StyleMode mode);
void set_pending_shortcut_mode(core::ShortcutMode mode);
void clear_pending_shortcut_mode();
// After a start that failed: no pending token, style or shortcut mode; sessions keep theirs.
void clear_pending_start_marks();

void mark_session_enter_after_output(const core::SessionId& session_id);
void mark_session_execute_instruction(const core::SessionId& session_id);
std::optional<core::StyleMode> assign_pending_style_mode_to_session(
    const core::SessionId& session_id);
void assign_pending_shortcut_mode_to_session(const core::SessionId& session_id);

bool take_enter_after_output_mark(const core::SessionId& session_id);
bool take_execute_instruction_mark(const core::SessionId& session_id);
// Only looks; the mark stays.
bool has_execute_instruction_mark(const core::SessionId& session_id);
std::optional<core::StyleMode> take_session_style_mode(const core::SessionId& session_id);
std::optional<core::ShortcutMode> take_session_shortcut_mode(const core::SessionId& session_id);

// The hand-over of the start, in its order.
void hand_marks_to_session(const core::SessionId& session_id);

// AppState's recording slots.
std::optional<core::SessionId> get_current_session_id(const core::AppState& state);
std::optional<core::SessionId> take_current_recording_session(const core::AppState& state);
void set_current_session_id(const core::AppState& state, std::optional<core::SessionId> id);
void set_current_recording_session(const core::AppState& state, std::optional<core::SessionId> id);
bool is_recording_in_app_state(const core::AppState& state);
// AppState's slots or a Recording session of the process-wide pool.
bool is_recording_active(const core::AppState& state);

}  // namespace murmurpad::sessions
