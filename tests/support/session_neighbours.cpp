/*
 * Keeps in memory what a desktop bubble and tray would show, so a test can read back what the
 * sessions asked for. The bubble calls record their arguments under one mutex and finish without
 * suspending, while the phase and visibility are atomics that can be read without it. The tray
 * ranks the states it is given and, on release, works out its state again from the session pool.
 * neighbour_environment() ties both to a pool that has to outlive them.
 */
#include "support/session_neighbours.hpp"

#include "commands/front_end_events.hpp"
#include "sessions/desktop_text_output.hpp"
#include "sessions/session_pool.hpp"

namespace murmurpad::sessions::testing {

Result<> MemoryBubble::emit_bubble_phase(BubblePhase phase,
                                         std::optional<core::SessionId> session_id) {
  // Stored before the event goes out, so code that reacts to the event already finds the phase
  // through phase().
  phase_.store(phase, std::memory_order_release);
  // The key starts as null, so the payload carries "session_id" even when no session is given.
  nlohmann::ordered_json payload = {{"phase", bubble_phase_label(phase)}, {"session_id", nullptr}};
  if (session_id) payload["session_id"] = *session_id;
  commands::emit_event("bubble-phase", payload);
  return {};
}

asio::awaitable<Result<>> MemoryBubble::show_floating_bubble() {
  shows.fetch_add(1);
  visible_.store(true);
  co_return Result<>();
}

asio::awaitable<Result<>> MemoryBubble::hide_floating_bubble(std::string reason) {
  // No co_await happens under this lock, so the thread that takes the mutex also gives it back.
  std::lock_guard lock(mutex_);
  hides_.push_back(std::move(reason));
  visible_.store(false);
  co_return Result<>();
}

asio::awaitable<Result<>> MemoryBubble::show_clickable_bubble(
    std::optional<core::SessionId> session, std::string text, std::string reason,
    std::optional<pipeline::BubbleErrorAction> action) {
  std::lock_guard lock(mutex_);
  clickable_.push_back({std::move(session), std::move(text), std::move(reason), std::move(action)});
  co_return Result<>();
}

asio::awaitable<Result<>> MemoryBubble::request_bubble_hide(std::string reason,
                                                            core::SessionId session_id) {
  // Only the owner may hide the bubble. If B is active, a late request from A succeeds and changes
  // nothing; so does a request when there is no owner.
  if (get_active_bubble_session() != session_id) co_return Result<>();
  (void)emit_bubble_phase(BubblePhase::Ready, session_id);
  // hide_floating_bubble() takes mutex_ itself, and std::mutex is not recursive, so this coroutine
  // must not hold it here.
  Result<> hidden = co_await hide_floating_bubble(std::move(reason));
  // The owner is compared again inside, so a session that took the bubble over in the meantime
  // keeps it.
  clear_active_bubble_session(session_id);
  co_return hidden;
}

void MemoryBubble::set_active_bubble_session(const core::SessionId& session_id) {
  std::lock_guard lock(mutex_);
  active_ = session_id;
}

std::optional<core::SessionId> MemoryBubble::get_active_bubble_session() {
  std::lock_guard lock(mutex_);
  return active_;
}

void MemoryBubble::clear_active_bubble_session(const core::SessionId& session_id) {
  std::lock_guard lock(mutex_);
  if (active_ == session_id) active_.reset();
}

std::vector<std::string> MemoryBubble::hide_reasons() {
  std::lock_guard lock(mutex_);
  return hides_;
}

std::vector<MemoryBubble::Clickable> MemoryBubble::clickable_bubbles() {
  std::lock_guard lock(mutex_);
  return clickable_;
}

void MemoryTray::set_tray_state(TrayState state) {
  std::lock_guard lock(mutex_);
  if (state == TrayState::Ready) {
    // As the tray's priority rules: idle waits while a session records or a transcription runs.
    if (pool_.any_in_state(SessionState::Recording) || transcribing_flag || manual_ > 0) return;
  } else if (static_cast<int>(state) < static_cast<int>(state_)) {
    // The numeric order of the enumerators is the priority: an equal or higher state replaces the
    // current one, a lower one is dropped.
    return;
  }
  state_ = state;
}

void MemoryTray::force_tray_state(TrayState state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

void MemoryTray::release_tray_state(TrayState state) {
  std::lock_guard lock(mutex_);
  // Another state has replaced this one since, so there is nothing to release.
  if (state_ != state) return;
  if (pool_.any_in_state(SessionState::Recording)) {
    state_ = TrayState::Recording;
  } else if (pool_.any_in_state(SessionState::Processing)) {
    state_ = TrayState::Transcribing;
  } else {
    state_ = TrayState::Ready;
  }
}

void MemoryTray::schedule_tray_tooltip_update(std::string text) {
  std::lock_guard lock(mutex_);
  tooltip_ = std::move(text);
}

std::optional<std::string> MemoryTray::last_tooltip() {
  std::lock_guard lock(mutex_);
  return tooltip_;
}

TrayState MemoryTray::tray_state() {
  std::lock_guard lock(mutex_);
  return state_;
}

std::uint32_t MemoryTray::manual_transcriptions() {
  std::lock_guard lock(mutex_);
  return manual_;
}

void MemoryTray::begin_manual_transcription() {
  bool first = false;
  {
    // The lock ends with this block because set_tray_state() locks again. Only the step from 0 to
    // 1 touches the tray.
    std::lock_guard lock(mutex_);
    first = manual_++ == 0;
  }
  if (first) set_tray_state(TrayState::Transcribing);
}

void MemoryTray::end_manual_transcription() {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    // An end without a begin is ignored; the unsigned count would wrap otherwise.
    if (manual_ == 0) return;
    last = --manual_ == 0;
  }
  // A session still processing keeps the tray on Transcribing after the last manual one ends.
  if (last && !pool_.any_in_state(SessionState::Processing)) {
    release_tray_state(TrayState::Transcribing);
  }
}

RecordingEnvironment neighbour_environment(core::AppState state, SessionPool& pool,
                                           asio::any_io_executor executor) {
  return RecordingEnvironment{.state = std::move(state),
                              .pool = &pool,
                              .mute_guard = &audio::mute_guard(),
                              .clock = &runtime::real_clock(),
                              .executor = std::move(executor),
                              .transcription = nullptr,
                              .pipeline = std::make_shared<QuietPipeline>(),
                              .realtime = std::make_shared<NoRealtime>(),
                              .usage = std::make_shared<NoUsage>(),
                              .bubble = std::make_shared<MemoryBubble>(),
                              .tray = std::make_shared<MemoryTray>(pool),
                              .text_output = std::make_shared<DesktopTextOutput>()};
}

}  // namespace murmurpad::sessions::testing
