/*
 * Keeps marks in two stages, pending ones that have no session yet and ones keyed by session id,
 * each in a process-wide Mark with its own mutex. At a start, hand_marks_to_session moves whatever
 * is pending onto the new id; later the takes by session id remove an entry as they read it, so a
 * mark answers once. Where a value passes from a pending slot to a session map, the first lock is
 * released before the second is taken, so no function here holds two of these mutexes at once. The
 * last functions work on AppState's recording slots, which are separate from the marks.
 */
#include "sessions/recording_marks.hpp"

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "input/trigger_host_actions.hpp"
#include "sessions/session_pool.hpp"

namespace murmurpad::sessions {
namespace {

// The value may be touched only while the mutex is held. The functions below lock for themselves
// and std::mutex is not recursive, so none may be called while the same mark is already locked.
template <class T>
struct Mark {
  std::mutex mutex;
  T value;
};

template <class T>
Mark<T>& mark() {
  // Created on the first call for this T and never deleted, so a mark stays usable for threads and
  // static destructors that still run during exit.
  static Mark<T>* const instance = new Mark<T>();
  return *instance;
}

// Distinct types per mark, so each has its own instance.
struct ShortcutTokens {
  // A flag and not a count: two tokens added before a start still mark one session.
  bool pending = false;
  std::set<core::SessionId> sessions;
};
// As plain aliases these two would be the same std::set type, and mark() would give both the same
// set.
struct EnterSessions : std::set<core::SessionId> {};
struct InstructionSessions : std::set<core::SessionId> {};
struct PendingStyle : std::optional<core::StyleMode> {};
struct SessionStyles : std::map<core::SessionId, core::StyleMode> {};
struct PendingShortcutMode : std::optional<core::ShortcutMode> {};
struct SessionShortcutModes : std::map<core::SessionId, core::ShortcutMode> {};

// The erase is test and removal in one step under the lock, so of two concurrent takes for one id
// just one gets true.
template <class Set>
bool take_from(const core::SessionId& session_id) {
  auto& m = mark<Set>();
  std::lock_guard lock(m.mutex);
  return m.value.erase(session_id) > 0;
}

// Unlinks the whole node, so the value can be moved out of it instead of copied; an unknown id
// gives an empty node and so nullopt.
template <class Map, class Value>
std::optional<Value> take_value(const core::SessionId& session_id) {
  auto& m = mark<Map>();
  std::lock_guard lock(m.mutex);
  auto node = m.value.extract(session_id);
  if (!node) return std::nullopt;
  return std::move(node.mapped());
}

template <class Set>
void mark_if_requested(std::atomic<bool>& request, const core::SessionId& session_id) {
  // Reads and clears the request in one atomic step: if two sessions start together, one sees true
  // and the other returns without touching the set.
  if (!request.exchange(false)) return;
  auto& m = mark<Set>();
  std::lock_guard lock(m.mutex);
  m.value.insert(session_id);
}

}  // namespace

void add_shortcut_start_token() {
  auto& m = mark<ShortcutTokens>();
  std::lock_guard lock(m.mutex);
  m.value.pending = true;
}

void claim_shortcut_start_token(const core::SessionId& session_id) {
  auto& m = mark<ShortcutTokens>();
  std::lock_guard lock(m.mutex);
  // Flag and set share one mutex, so no thread can find the token in neither place during the
  // move.
  if (std::exchange(m.value.pending, false)) m.value.sessions.insert(session_id);
}

bool remove_shortcut_start_token(const core::SessionId& session_id) {
  auto& m = mark<ShortcutTokens>();
  std::lock_guard lock(m.mutex);
  return m.value.sessions.erase(session_id) > 0;
}

void set_pending_style_mode(core::StyleMode mode) {
  auto& m = mark<PendingStyle>();
  std::lock_guard lock(m.mutex);
  // Replaces a style that no start has taken yet: the last one set before the start wins.
  m.value.emplace(std::move(mode));
}

void set_pending_shortcut_mode(core::ShortcutMode mode) {
  auto& m = mark<PendingShortcutMode>();
  std::lock_guard lock(m.mutex);
  m.value.emplace(mode);
}

void clear_pending_shortcut_mode() {
  auto& m = mark<PendingShortcutMode>();
  std::lock_guard lock(m.mutex);
  m.value.reset();
}

// The Enter and instruction requests are atomics outside these marks and are not reset here.
void clear_pending_start_marks() {
  {
    auto& tokens = mark<ShortcutTokens>();
    std::lock_guard lock(tokens.mutex);
    tokens.value.pending = false;
  }
  {
    auto& style = mark<PendingStyle>();
    std::lock_guard lock(style.mutex);
    style.value.reset();
  }
  clear_pending_shortcut_mode();
}

void mark_session_enter_after_output(const core::SessionId& session_id) {
  mark_if_requested<EnterSessions>(input::ENTER_AFTER_OUTPUT_REQUESTED, session_id);
}

void mark_session_execute_instruction(const core::SessionId& session_id) {
  mark_if_requested<InstructionSessions>(input::EXECUTE_INSTRUCTION_REQUESTED, session_id);
}

// Returns the style it moved and leaves a copy in the map for take_session_style_mode. With
// nothing pending, a style already stored for the session stays.
std::optional<core::StyleMode> assign_pending_style_mode_to_session(
    const core::SessionId& session_id) {
  std::optional<core::StyleMode> taken;
  {
    auto& pending = mark<PendingStyle>();
    std::lock_guard lock(pending.mutex);
    // PendingStyle has no assignment from nullopt of its own, so the cast gives std::exchange the
    // std::optional base to empty.
    taken =
        std::exchange(static_cast<std::optional<core::StyleMode>&>(pending.value), std::nullopt);
  }
  if (!taken) return std::nullopt;
  auto& styles = mark<SessionStyles>();
  std::lock_guard lock(styles.mutex);
  styles.value.insert_or_assign(session_id, *taken);
  return taken;
}

void assign_pending_shortcut_mode_to_session(const core::SessionId& session_id) {
  std::optional<core::ShortcutMode> taken;
  {
    auto& pending = mark<PendingShortcutMode>();
    std::lock_guard lock(pending.mutex);
    taken =
        std::exchange(static_cast<std::optional<core::ShortcutMode>&>(pending.value), std::nullopt);
  }
  if (!taken) return;
  auto& modes = mark<SessionShortcutModes>();
  std::lock_guard lock(modes.mutex);
  modes.value.insert_or_assign(session_id, *taken);
}

bool take_enter_after_output_mark(const core::SessionId& session_id) {
  return take_from<EnterSessions>(session_id);
}

bool take_execute_instruction_mark(const core::SessionId& session_id) {
  return take_from<InstructionSessions>(session_id);
}

bool has_execute_instruction_mark(const core::SessionId& session_id) {
  auto& m = mark<InstructionSessions>();
  std::lock_guard lock(m.mutex);
  return m.value.contains(session_id);
}

std::optional<core::StyleMode> take_session_style_mode(const core::SessionId& session_id) {
  return take_value<SessionStyles, core::StyleMode>(session_id);
}

std::optional<core::ShortcutMode> take_session_shortcut_mode(const core::SessionId& session_id) {
  return take_value<SessionShortcutModes, core::ShortcutMode>(session_id);
}

// Each step uses up its pending mark, so a second start with nothing newly set gets no marks from
// the first.
void hand_marks_to_session(const core::SessionId& session_id) {
  claim_shortcut_start_token(session_id);
  (void)assign_pending_style_mode_to_session(session_id);
  assign_pending_shortcut_mode_to_session(session_id);
  mark_session_enter_after_output(session_id);
  mark_session_execute_instruction(session_id);
}

std::optional<core::SessionId> get_current_session_id(const core::AppState& state) {
  return state.current_session_id->get();
}

std::optional<core::SessionId> take_current_recording_session(const core::AppState& state) {
  return state.current_recording->exchange(std::nullopt);
}

void set_current_session_id(const core::AppState& state, std::optional<core::SessionId> id) {
  state.current_session_id->set(std::move(id));
}

void set_current_recording_session(const core::AppState& state, std::optional<core::SessionId> id) {
  state.current_recording->set(std::move(id));
}

// One filled slot is enough. The two are read one after the other, not as a single snapshot.
bool is_recording_in_app_state(const core::AppState& state) {
  return state.current_recording->get().has_value() || state.current_session_id->get().has_value();
}

// Asks the process-wide pool, and only when both slots are empty; recording_status asks the pool
// of its environment instead.
bool is_recording_active(const core::AppState& state) {
  return is_recording_in_app_state(state) || global_session_pool().has_recording_session();
}

}  // namespace murmurpad::sessions
