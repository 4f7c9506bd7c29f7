/*
 * Turns timed key events into calls on the recording services. An event enters through dispatch or
 * dispatch_entry, waits in its lane, and is taken up by that lane's drain_lane task, which filters
 * it, finds its list entry and ends in apply_press or apply_release. Press and release work
 * together through current_press_, which the release measures, and press_started_recording_, which
 * marks a recording whose starting press is still undecided. last_action_ spaces actions apart.
 * Timers spawned after a start recognise their press by its time, so replacing or clearing
 * current_press_ disarms them.
 */
#include "input/shortcut_press.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/ui_language.hpp"
#include "core/ui_texts.hpp"
#include "host/app_exiting.hpp"
#include "input/shortcut_log.hpp"
#include "input/shortcut_registration.hpp"
#include "input/trigger_manager.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

namespace murmurpad::input {
namespace {

using core::ShortcutConfig;
using core::ShortcutMode;
using core::TriggerAction;
using K = TriggerSourceKind;
using std::chrono::milliseconds;

// Exclusive limit: the same event 49 ms after the remembered one is dropped, at 50 ms it passes.
constexpr auto kDuplicateWindow = milliseconds(50);
// Inclusive limit: a press record exactly 10,000 ms old stays, one of 10,001 ms is swept.
constexpr auto kStalePress = milliseconds(10'001);
// Serves two tests in update_press_records: the silence after which a repeated press counts as
// fresh, and the least age of the current press when the silence was shorter.
constexpr std::int64_t kRepeatResetMs = 2'000;
constexpr std::int64_t kRepeatResetWhileHeldMs = 500;
// A press less than this after the last action is ignored; one exactly 200 ms later passes.
constexpr auto kActionDebounce = milliseconds(200);
// Inclusive: a release after 999 ms may still be probed for silence, while from 1,000 ms on the
// duration alone decides.
constexpr std::uint64_t kProbeLimitMs = 999;
// A toggle press held up to this long (or the hold threshold, when that is longer) still starts
// its recording; held longer, it is taken for a press that meant something else.
constexpr std::uint64_t kToggleHoldLimitMs = 1'000;
constexpr float kProbeSeconds = 1.0F;

std::mutex installed_mutex;
std::shared_ptr<ShortcutPressHandler> installed;

// Shared by the release and the long-hold timer so that both use one limit: a threshold of 300
// gives 1,000 ms, one of 1,500 gives 1,500 ms.
std::uint64_t toggle_hold_limit_ms(std::uint64_t threshold_ms) {
  return std::max(threshold_ms, kToggleHoldLimitMs);
}

bool is_record_action(TriggerAction action) {
  return action == TriggerAction::Record || action == TriggerAction::RecordWithEnter ||
         action == TriggerAction::ExecuteInstruction;
}

// Whole milliseconds from `earlier` to `later`; 0 when the clock reads earlier.
std::int64_t signed_elapsed_ms(runtime::Clock::SteadyTime earlier,
                               runtime::Clock::SteadyTime later) {
  if (later <= earlier) return 0;
  // The cast truncates, so 1.9 ms counts as 1 ms.
  return std::chrono::duration_cast<milliseconds>(later - earlier).count();
}

std::string_view bubble_phase_name(BubblePhase phase) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "Ready",      "Recording",   "Transcribing",   "Polishing",    "Typing",
      "Cancelling", "Translating", "PolishRejected", "PendingOutput"};
  // The names are indexed by the phase's numeric value, so their order must follow the enum. A
  // value past the table is logged as "Ready" instead of reading out of bounds.
  const auto index = static_cast<std::size_t>(phase);
  return index < kNames.size() ? kNames[index] : kNames[0];
}

// A special trigger held down that makes a shortcut press meaningless: a single key of the
// keyboard (any side), Fn, Caps Lock, or a standard shortcut of the key listener.
bool blocks_shortcut_press(const TriggerSource& source) {
  switch (source.kind()) {
    case K::StandardShortcut:
    case K::Command:
    case K::Option:
    case K::Shift:
    case K::Control:
    case K::RightCommand:
    case K::RightOption:
    case K::RightShift:
    case K::RightControl:
    case K::Fn:
    case K::CapsLock:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Members are initialised in declaration order, and services_ comes before host_. The host is
// therefore built from the member, since the parameter has already been moved from.
ShortcutPressHandler::ShortcutPressHandler(core::AppState state,
                                           std::shared_ptr<ShortcutServices> services,
                                           runtime::Clock& clock, asio::any_io_executor executor)
    : state_(std::move(state)),
      services_(std::move(services)),
      clock_(clock),
      executor_(executor),
      host_(services_, executor) {}

bool ShortcutPressHandler::press_started_recording() const {
  std::lock_guard lock(press_started_mutex_);
  return press_started_recording_;
}

bool ShortcutPressHandler::has_current_press() const {
  return current_press().has_value();
}

// Either sign is enough: a session that records, or a capture stream that is running without one.
bool ShortcutPressHandler::recording_active() {
  return services_->any_session_recording() || services_->capture_stream_recording();
}

void ShortcutPressHandler::set_press_started(bool value) {
  std::lock_guard lock(press_started_mutex_);
  press_started_recording_ = value;
}

void ShortcutPressHandler::set_last_action(Instant at) {
  std::lock_guard lock(last_action_mutex_);
  last_action_ = at;
}

// Returns a copy, so a caller can go on using the press after the lock is gone, and across a
// co_await.
std::optional<ShortcutPressHandler::CurrentPress> ShortcutPressHandler::current_press() const {
  std::lock_guard lock(current_press_mutex_);
  return current_press_;
}

void ShortcutPressHandler::spawn(asio::awaitable<void> task) {
  runtime::spawn_detached(executor_, std::move(task));
}

// Compares with the one event remembered across all shortcuts, so an event of another shortcut in
// between ends the window. An equal event timed before the remembered one also counts as a
// duplicate.
bool ShortcutPressHandler::is_duplicate(const std::string& text, ShortcutState state, Instant now) {
  std::lock_guard lock(last_event_mutex_);
  if (last_event_ && last_event_->text == text && last_event_->state == state &&
      (now < last_event_->at || now - last_event_->at < kDuplicateWindow)) {
    return true;
  }
  // Dropped duplicates do not get here, so the window runs from the last accepted event: with
  // presses at 0, 30 and 60 ms, the one at 30 is dropped and the one at 60 passes.
  last_event_ = LastEvent{text, state, now};
  return false;
}

// Keeps one time per shortcut that has been pressed and not yet released. The lock stays held
// while the started flag, the current press and the services are consulted, so code holding one of
// those values' mutexes must not take this one, and the services' recording queries must not call
// back into this method.
bool ShortcutPressHandler::update_press_records(const std::string& text, ShortcutState state,
                                                Instant now) {
  std::lock_guard lock(press_times_mutex_);
  bool own_swept = false;
  // The sweep covers the records of all shortcuts, but only this shortcut's own stale record
  // affects the started flag. Repeats refresh the time, so a key that keeps repeating does not go
  // stale.
  std::erase_if(press_times_, [&](const auto& entry) {
    const bool stale = entry.second <= now && now - entry.second >= kStalePress;
    if (stale && entry.first == text) own_swept = true;
    return stale;
  });
  // Without this, a start whose release got lost would leave the flag set, and apply_press would
  // refuse the press meant to stop the recording.
  if (own_swept) set_press_started(false);

  // A release goes on even when no press is on record; apply_release decides whether there is
  // anything to end.
  if (state == ShortcutState::Released) {
    press_times_.erase(text);
    return true;
  }
  auto entry = press_times_.find(text);
  if (entry == press_times_.end()) {
    press_times_.emplace(text, now);
    return true;
  }
  // No release since this shortcut's last press: an auto-repeat, unless a recording runs and the
  // record is old enough to be a lost release followed by a fresh press.
  const std::int64_t age = signed_elapsed_ms(entry->second, now);
  // Refreshed on each repeat, so the age taken above is the gap since the previous event of this
  // shortcut, not the length of the hold.
  entry->second = now;
  if (!recording_active()) return false;
  // A press at 0 and the next at 2,500 ms during a recording gives an age of 2,500. The flag is
  // cleared so that apply_press can go on to stop the recording.
  if (age >= kRepeatResetMs) {
    set_press_started(false);
    return true;
  }
  // A gap of 500 to 1,999 ms needs a second sign: the current press, whichever shortcut made it,
  // must be at least 2,000 ms old. With that press at 0, the last repeat at 1,600 and this event
  // at 2,200, the gap is 600 and the press age 2,200, so the event passes.
  if (age >= kRepeatResetWhileHeldMs) {
    std::optional<CurrentPress> current = current_press();
    if (current && current->at <= now && signed_elapsed_ms(current->at, now) >= kRepeatResetMs) {
      set_press_started(false);
      return true;
    }
  }
  return false;
}

// The time is read here and not when the event is handled, so waiting in the lane does not
// lengthen a press. Using the canonical text as lane lets different spellings of one shortcut
// share a queue.
void ShortcutPressHandler::dispatch(std::string shortcut, ShortcutState state) {
  std::string lane = canonical_shortcut_text(shortcut);
  enqueue(std::move(lane), QueuedEvent{std::move(shortcut), std::nullopt, state, clock_.now()});
}

// An entry queued this way goes from drain_lane straight to apply_shortcut_event, past the
// duplicate and repeat filters, the capture check, the Escape handling and the list lookup.
void ShortcutPressHandler::dispatch_entry(std::string lane, ShortcutConfig entry,
                                          ShortcutState state) {
  // Braced initialisers are evaluated left to right, so the keys are copied before the entry is
  // moved from.
  enqueue(std::move(lane), QueuedEvent{entry.keys, std::move(entry), state, clock_.now()});
}

void ShortcutPressHandler::enqueue(std::string lane, QueuedEvent event) {
  {
    std::lock_guard lock(lanes_mutex_);
    // Creating the lane and queuing the event happen under one lock, so exactly one caller sees
    // the lane as fresh and starts its task. The key is copied, which leaves `lane` usable for the
    // spawn below.
    auto [queue, fresh] = lanes_.try_emplace(lane);
    queue->second.push_back(std::move(event));
    if (!fresh) return;  // the lane's task takes it up after the events before it
  }
  // Runs after the lock is released, because drain_lane takes the same mutex. shared_from_this
  // requires the handler to be owned by a shared_ptr; the task's copy keeps it alive until the
  // lane is empty.
  spawn(drain_lane(shared_from_this(), std::move(lane)));
}

asio::awaitable<void> ShortcutPressHandler::drain_lane(std::shared_ptr<ShortcutPressHandler> self,
                                                       std::string lane) {
  while (true) {
    std::optional<QueuedEvent> event;
    {
      std::lock_guard lock(self->lanes_mutex_);
      auto queue = self->lanes_.find(lane);
      // The emptiness check and the erase share one lock with enqueue. An event either arrives
      // before the check and is handled here, or finds no lane and starts a new task, so none is
      // left stranded.
      if (queue->second.empty()) {
        self->lanes_.erase(queue);
        co_return;
      }
      // Moved out of the queue so that the lock is not held while the event is awaited; enqueue
      // and the other lanes can go on meanwhile.
      event = std::move(queue->second.front());
      queue->second.pop_front();
    }
    // A failed event must not hold up the ones behind it, nor leave the lane without its task.
    try {
      // The exit check is made here for entries because handle_shortcut_event, which has its own,
      // is bypassed.
      if (event->entry) {
        if (!host::app_exiting()) {
          co_await self->apply_shortcut_event(std::move(*event->entry), event->state, event->at);
        }
      } else {
        co_await self->handle_shortcut_event(std::move(event->shortcut), event->state, event->at);
      }
    } catch (const std::exception& error) {
      log::error(kShortcutsShellTarget,
                 std::string("❌ Shortcut event handling failed: ") + error.what());
    }
  }
}

asio::awaitable<void> ShortcutPressHandler::handle_shortcut_event(std::string shortcut,
                                                                  ShortcutState state) {
  co_await handle_shortcut_event(std::move(shortcut), state, clock_.now());
}

asio::awaitable<void> ShortcutPressHandler::handle_shortcut_event(std::string shortcut,
                                                                  ShortcutState state,
                                                                  Instant now) {
  if (host::app_exiting()) co_return;
  const std::string text = canonical_shortcut_text(shortcut);
  if (is_duplicate(text, state, now)) co_return;
  if (!update_press_records(text, state, now)) co_return;
  // Comes after the press records on purpose: while the capture flag is set events cause no
  // action, but their presses and releases are still booked, so no old press is left behind when
  // it clears.
  if (state_.recording_shortcut_capture && state_.recording_shortcut_capture->get()) co_return;
  // Tested before the list lookup, so a list entry bound to Escape is not reached from here.
  if (text == "escape") {
    co_await handle_escape(state);
    co_return;
  }
  // The entry is copied out so that the list's lock ends before the co_await below. With several
  // enabled entries for the same keys, the first in the list wins.
  std::optional<ShortcutConfig> matched;
  {
    auto shortcuts = state_.shortcuts->lock();
    for (const ShortcutConfig& entry : *shortcuts) {
      if (entry.enabled && canonical_shortcut_text(entry.keys) == text) {
        matched = entry;
        break;
      }
    }
  }
  if (!matched) co_return;
  co_await apply_shortcut_event(std::move(*matched), state, now);
}

asio::awaitable<void> ShortcutPressHandler::handle_escape(ShortcutState state) {
  if (state == ShortcutState::Released) co_return;
  // Read once before anything is awaited, so all later decisions use the phase at the time of the
  // key press.
  const BubblePhase phase = services_->bubble_phase();
  // When the rejection fails or reports false, handling falls through, and this phase then counts
  // as cancellable further down.
  if (phase == BubblePhase::PolishRejected) {
    Result<bool> rejected = co_await services_->postprocess_and_output_text(true);
    if (rejected && *rejected) {
      log::info(kShortcutsShellTarget, "📋 Polish decision rejected via Escape key");
      co_return;
    }
  }
  // The pending output is dropped before its bubble is hidden, and the hiding runs as its own
  // task, so Escape's lane does not wait for it.
  if (std::optional<PendingOutputText> pending = services_->pending_output()) {
    services_->clear_pending_output();
    services_->clear_active_bubble_session(pending->session_id);
    unregister_escape_shortcut();
    log::info(kShortcutsShellTarget, "📋 Pending output dismissed via Escape key");
    spawn_hide_pending_output_bubble("pending-output-esc");
    co_return;
  }
  // The direct queries come first, and each awaited one runs only if nothing before it said yes.
  // The bubble phase is the last resort, for work that none of the queries reports.
  bool cancellable = services_->any_session_recording() || services_->any_session_processing();
  if (!cancellable) cancellable = co_await services_->has_pending_transcription_tasks();
  if (!cancellable) cancellable = co_await services_->has_pending_outputs();
  if (!cancellable) {
    cancellable = phase == BubblePhase::Transcribing || phase == BubblePhase::Polishing ||
                  phase == BubblePhase::Typing || phase == BubblePhase::Translating ||
                  phase == BubblePhase::PolishRejected;
  }
  if (!cancellable) co_return;
  log::info(kShortcutsShellTarget,
            "🚫 Escape pressed: Cancelling active session/pipeline (bubble_phase=" +
                std::string(bubble_phase_name(phase)) + ")...");
  Result<> cancelled = co_await services_->cancel_current_recording();
  if (!cancelled)
    log::error(kShortcutsShellTarget, "❌ Failed to cancel recording: " + cancelled.error());
}

asio::awaitable<void> ShortcutPressHandler::apply_shortcut_event(ShortcutConfig entry,
                                                                 ShortcutState state, Instant at) {
  // The thresholds come from the rebuild made for this very event, so a release is judged by the
  // settings in force then, not by those of its press.
  const TriggerSettings settings = rebuild_shortcut_triggers(state_);
  if (state == ShortcutState::Released) {
    co_await apply_release(std::move(entry), settings.hold_threshold_ms, at);
  } else {
    co_await apply_press(std::move(entry), settings.hold_threshold_ms,
                         settings.double_tap_threshold_ms, at);
  }
}

// With a window of 400 ms, taps at 0 and 300 make a pair. Taps at 0 and 500 do not, but the one at
// 500 becomes the new first tap, which a tap at 800 completes. A gap equal to the window still
// counts.
bool ShortcutPressHandler::completes_double_tap(const std::string& entry_id,
                                                std::uint64_t window_ms, Instant now) {
  std::lock_guard lock(first_taps_mutex_);
  const auto first = first_taps_.find(entry_id);
  if (first != first_taps_.end() && now >= first->second &&
      now - first->second <= milliseconds(window_ms)) {
    // Forgetting the first tap keeps a third quick tap from pairing with it again.
    first_taps_.erase(first);
    return true;
  }
  first_taps_[entry_id] = now;
  return false;
}

// Passes the press through its gates before recording it as current. A press refused at a gate
// leaves current_press_ and last_action_ as they were, so the order of the gates and the two
// writes matters.
asio::awaitable<void> ShortcutPressHandler::apply_press(ShortcutConfig entry,
                                                        std::uint64_t threshold_ms,
                                                        std::uint64_t double_tap_ms, Instant now) {
  const bool record = is_record_action(entry.action);
  if (record) {
    // Without an installed manager the check is skipped. It concerns record actions only; cancel,
    // paste and Enter still work while a trigger is held.
    if (std::shared_ptr<TriggerManager> manager = trigger_manager()) {
      std::optional<TriggerSource> held = manager->held_hold_source();
      if (held && blocks_shortcut_press(*held)) {
        log::info(kShortcutsShellTarget,
                  "🔒 Shortcut press ignored while special trigger " + log_name(*held) + " is held");
        co_return;
      }
    }
  }
  // A double-tap shortcut acts on its second tap only; the first is no action, so it neither
  // debounces the second nor gives the next release anything to decide.
  if (record && entry.mode == ShortcutMode::DoubleTap &&
      !completes_double_tap(entry.id, double_tap_ms, now)) {
    log::info(kShortcutsShellTarget,
              "⌨️ Double-tap shortcut: first tap, waiting for the second");
    co_return;
  }
  {
    // Releases that stop or silently cancel set this time too: after a stop at 1,000 ms, a press
    // at 1,150 is ignored and one at 1,200 is taken. A last action timed later than this press
    // does not block it.
    std::lock_guard lock(last_action_mutex_);
    if (last_action_ && now >= *last_action_ && now - *last_action_ < kActionDebounce) co_return;
  }
  // While the flag is set, the press that started the recording is still undecided, so another
  // press must not stop it. Once its release clears the flag, the next press gets through.
  if (recording_active() && press_started_recording()) co_return;
  {
    // Overwrites any earlier press, so a timer still waiting for that one finds a different time
    // and does nothing.
    std::lock_guard lock(current_press_mutex_);
    current_press_ = CurrentPress{now, record};
  }
  set_last_action(now);

  switch (entry.action) {
    case TriggerAction::Cancel: {
      log::info(kShortcutsShellTarget, "🚫 Shortcut pressed: Cancelling recording...");
      Result<> cancelled = co_await services_->cancel_current_recording();
      if (!cancelled)
        log::error(kShortcutsShellTarget, "❌ Failed to cancel recording: " + cancelled.error());
      co_return;
    }
    case TriggerAction::PastePrevious:
      log::info(kShortcutsShellTarget, "📋 Shortcut pressed: Pasting previous result...");
      co_await paste_previous_result();
      co_return;
    case TriggerAction::Enter: {
      log::info(kShortcutsShellTarget, "⏎ Shortcut pressed: Sending Enter key...");
      Result<> sent = simulate_enter_key();
      if (!sent) log::error(kShortcutsShellTarget, "❌ Failed to send Enter key: " + sent.error());
      co_return;
    }
    // The three record actions share one path and differ only in the requests and the selection
    // mode that start_or_stop sets.
    case TriggerAction::Record:
    case TriggerAction::RecordWithEnter:
    case TriggerAction::ExecuteInstruction:
      break;
  }
  co_await start_or_stop(std::move(entry), threshold_ms, now);
}

asio::awaitable<void> ShortcutPressHandler::start_or_stop(ShortcutConfig entry,
                                                          std::uint64_t threshold_ms,
                                                          Instant pressed_at) {
  // The app state's slots count only while no session is processing; otherwise a press during
  // processing could be taken for a stop instead of a new start.
  const bool stop = recording_active() ||
                    (!services_->any_session_processing() && services_->recording_in_app_state());
  if (stop) {
    co_await stop_recording("🎤 Shortcut pressed: Stopping recording (force)...", pressed_at);
    co_return;
  }
  log::info(kShortcutsShellTarget, "🎤 Shortcut pressed: Starting recording (action=" +
                                       std::string(core::serialize_shortcut_action(entry.action)) +
                                       ")...");
  // The marks from here on are meant for the session that toggle_recording creates, so they must
  // be set before that call.
  services_->add_shortcut_start_token();
  services_->set_pending_style_mode(entry.style_mode);
  services_->set_pending_shortcut_mode(entry.mode);
  if (entry.action == TriggerAction::RecordWithEnter) ENTER_AFTER_OUTPUT_REQUESTED.exchange(true);
  if (entry.action == TriggerAction::ExecuteInstruction) {
    EXECUTE_INSTRUCTION_REQUESTED.exchange(true);
  }
  // Set before the start is awaited: lanes run side by side, and a press of another shortcut must
  // already see that this recording belongs to an undecided press.
  set_press_started(true);
  // The other two modes leave the flag alone, so their starts are not held back for a
  // confirmation.
  if (entry.mode == ShortcutMode::Hold || entry.mode == ShortcutMode::Toggle) {
    SHORT_PRESS_PENDING.exchange(true);
  }
  host_.begin_selection_capture(entry.action == TriggerAction::ExecuteInstruction
                                    ? SelectionCaptureMode::SelectionOrClipboard
                                    : SelectionCaptureMode::SelectionOnly);
  Result<std::string> started = co_await services_->toggle_recording("shortcut");
  // Undoes the marks set above, so that they do not leak into the next session. The current press
  // stays; its release finds no recording and ends there.
  if (!started) {
    log::error(kShortcutsShellTarget, "❌ Failed to start recording: " + started.error());
    set_press_started(false);
    ENTER_AFTER_OUTPUT_REQUESTED.exchange(false);
    EXECUTE_INSTRUCTION_REQUESTED.exchange(false);
    SHORT_PRESS_PENDING.exchange(false);
    services_->reset_pending_start_marks();
    co_return;
  }
  // Timers are spawned only after a successful start and carry the press time as the identity of
  // their press.
  if (entry.mode == ShortcutMode::Toggle) {
    spawn(run_toggle_long_hold_timer(shared_from_this(), threshold_ms, pressed_at));
  } else if (entry.mode == ShortcutMode::Hold) {
    spawn(run_hold_confirm_timer(shared_from_this(), threshold_ms, pressed_at));
  }
}

asio::awaitable<void> ShortcutPressHandler::apply_release(ShortcutConfig entry,
                                                          std::uint64_t threshold_ms, Instant now) {
  std::optional<CurrentPress> press;
  {
    std::lock_guard lock(current_press_mutex_);
    // Taking the press out means a second release has nothing to decide, and a timer that wakes
    // later finds its press gone.
    press = std::exchange(current_press_, std::nullopt);
  }
  // Only a press accepted for a record action decides anything at its release: the release of
  // an ignored press, or of a paste or cancel shortcut, must not end the running dictation.
  if (!press || !press->record) co_return;
  // The cast is sound because signed_elapsed_ms does not go below 0.
  const std::uint64_t duration = static_cast<std::uint64_t>(signed_elapsed_ms(press->at, now));
  // The recording may have ended during the hold or failed to start. Only the flag needs clearing,
  // so that it does not block a later press.
  if (!recording_active()) {
    set_press_started(false);
    co_return;
  }
  switch (entry.mode) {
    case ShortcutMode::Hold:
      // With a threshold of 300, a release at 299 ms cancels and may show the hint. From 300 to
      // 999 ms the audio is probed, and silence cancels as well. From 1,000 ms on, the recording
      // is stopped without a probe.
      if (duration < threshold_ms) {
        log::info(kShortcutsShellTarget, "🤫 Hold mode: short press " + std::to_string(duration) +
                                             "ms < " + std::to_string(threshold_ms) +
                                             "ms, silently cancelling");
        co_await silent_cancel("hold_short_press", now);
        co_await show_hold_longer_hint();
      } else if (duration <= kProbeLimitMs && silent_probe("Hold mode", duration)) {
        log::info(kShortcutsShellTarget,
                  "🤫 Hold mode: short silent recording, silently cancelling");
        co_await silent_cancel("hold_short_silent", now);
      } else {
        co_await stop_recording("⏹️ Shortcut released: Stopping recording (hold)...", now);
      }
      co_return;
    case ShortcutMode::Toggle:
      // With a threshold of 300 the limit is 1,000, so a release at 800 ms confirms the start: the
      // deferred effects are applied, and the cleared flag lets the next press stop the recording.
      if (duration <= toggle_hold_limit_ms(threshold_ms)) {
        set_press_started(false);
        std::shared_ptr<ShortcutServices> services = services_;
        // The services are passed as a parameter and not captured: parameters live in the
        // coroutine's frame, while captures would die with the lambda object before the detached
        // task is done.
        auto confirm = [](std::shared_ptr<ShortcutServices> confirmed) -> asio::awaitable<void> {
          co_await confirmed->apply_deferred_start_effects();
        };
        spawn(confirm(std::move(services)));
      }
      co_return;
    case ShortcutMode::SingleOrLong: {
      // Read before it is cleared, because it tells the release of the starting press from that of
      // a later one.
      const bool started = press_started_recording();
      set_press_started(false);
      // With a threshold of 300, a starting tap of 200 ms keeps recording and shows the bubble,
      // while a starting hold of 1,500 ms stops here. A starting hold of 301 to 999 ms is probed
      // first, and silence makes it count as a tap.
      if (duration <= threshold_ms) {
        if (started) {
          std::shared_ptr<ShortcutServices> services = services_;
          auto show = [](std::shared_ptr<ShortcutServices> shown) -> asio::awaitable<void> {
            Result<> done = co_await shown->show_floating_bubble();
            if (!done)
              log::error(kShortcutsShellTarget,
                         "❌ Failed to show bubble for short press: " + done.error());
          };
          spawn(show(std::move(services)));
          co_return;
        }
        log::info(kShortcutsShellTarget, "⏹️ Shortcut released (Short Press " +
                                             std::to_string(duration) +
                                             "ms, toggle OFF): Stopping...");
      } else {
        if (duration <= kProbeLimitMs && started && silent_probe("Smart mode", duration)) {
          log::info(kShortcutsShellTarget,
                    "Smart mode: short silent long-press, treating as short press (keep "
                    "recording)");
          co_return;
        }
        log::info(kShortcutsShellTarget, "⏹️ Shortcut released (Long Press " +
                                             std::to_string(duration) + "ms): Stopping...");
      }
      set_last_action(now);
      Result<std::string> stopped = co_await services_->stop_recording_if_active();
      if (!stopped)
        log::error(kShortcutsShellTarget, "❌ Failed to stop recording: " + stopped.error());
      co_return;
    }
    case ShortcutMode::DoubleTap:
      // The start stays; the flag goes, so the next press can stop this recording.
      set_press_started(false);
      co_return;
  }
}

// Without an analysis the answer is false, so missing data does not cancel a Hold recording or
// turn a long press into a tap.
bool ShortcutPressHandler::silent_probe(std::string_view prefix, std::uint64_t press_ms) {
  std::optional<RecordingAnalysis> probe = host_.analyze_current_recording(kProbeSeconds);
  if (!probe) return false;
  log::info(kShortcutsShellTarget,
            fmt::format("{}: audio probe duration={:.2f}s rms={:.6f} max_amp={:.4f} "
                        "silent={} (press_ms={})",
                        prefix, probe->duration_secs, probe->rms, probe->peak, probe->is_silent,
                        press_ms));
  return probe->is_silent;
}

asio::awaitable<void> ShortcutPressHandler::show_hold_longer_hint() {
  // The exchange lets exactly one caller through, even with lanes running in parallel. The flag is
  // set before the attempt, so a hint that fails to show is not tried again.
  if (hold_hint_shown_.exchange(true)) co_return;
  Result<> shown = co_await services_->show_bubble_notice(
      core::translate_ui_text("shortcut.hint.hold_longer", core::current_ui_language()));
  if (!shown)
    log::warn(kShortcutsShellTarget, "⚠️ Failed to show the hold hint: " + shown.error());
}

// Flag and time are written before the await, so events in other lanes see them while the cancel
// is running. The time is that of the key event, not of the cancel's completion.
asio::awaitable<void> ShortcutPressHandler::silent_cancel(std::string reason, Instant at) {
  set_press_started(false);
  set_last_action(at);
  Result<std::string> cancelled = co_await services_->silent_cancel_recording(std::move(reason));
  if (!cancelled) log::error(kShortcutsShellTarget, "❌ Silent cancel failed: " + cancelled.error());
}

// `log_line` is only a view, so its text must still exist when the coroutine starts; the callers
// pass string literals.
asio::awaitable<void> ShortcutPressHandler::stop_recording(std::string_view log_line, Instant at) {
  log::info(kShortcutsShellTarget, std::string(log_line));
  set_press_started(false);
  set_last_action(at);
  Result<std::string> stopped = co_await services_->stop_recording_if_active();
  if (!stopped) log::error(kShortcutsShellTarget, "❌ Failed to stop recording: " + stopped.error());
}

void ShortcutPressHandler::spawn_hide_pending_output_bubble(std::string reason) {
  auto hide = [](std::shared_ptr<ShortcutServices> services,
                 std::string why) -> asio::awaitable<void> {
    Result<> hidden = co_await services->hide_floating_bubble(std::move(why));
    if (!hidden)
      log::warn(kShortcutsShellTarget, "📋 Failed to hide pending output bubble: " + hidden.error());
  };
  spawn(hide(services_, std::move(reason)));
}

// Confirms a Hold start once the keys have been held long enough. It acts only if the same press
// is still current and a recording runs; a release or a newer accepted press makes it end
// silently.
asio::awaitable<void> ShortcutPressHandler::run_hold_confirm_timer(
    std::shared_ptr<ShortcutPressHandler> self, std::uint64_t threshold_ms, Instant pressed) {
  co_await self->clock_.sleep_for(threshold_duration(threshold_ms));
  if (host::app_exiting()) co_return;
  std::optional<CurrentPress> current = self->current_press();
  if (!current || current->at != pressed || !self->recording_active()) co_return;
  co_await self->services_->apply_deferred_start_effects();
}

asio::awaitable<void> ShortcutPressHandler::run_toggle_long_hold_timer(
    std::shared_ptr<ShortcutPressHandler> self, std::uint64_t threshold_ms, Instant pressed) {
  co_await self->clock_.sleep_for(threshold_duration(toggle_hold_limit_ms(threshold_ms)));
  if (host::app_exiting()) co_return;
  std::optional<CurrentPress> current = self->current_press();
  if (!current || current->at != pressed || !self->recording_active()) co_return;
  log::info(kShortcutsShellTarget,
            "🤫 Toggle mode: long hold detected, silently cancelling recording");
  Result<std::string> cancelled =
      co_await self->services_->silent_cancel_recording("toggle_long_hold");
  if (!cancelled) log::error(kShortcutsShellTarget, "❌ Silent cancel failed: " + cancelled.error());
  // Cleared after the cancel has returned, so a press arriving while the recording is still being
  // cancelled is ignored instead of trying to stop it.
  self->set_press_started(false);
}

// The first handler stays for good: a second call changes nothing and drops the handler it was
// given.
bool install_shortcut_press_handler(std::shared_ptr<ShortcutPressHandler> handler) {
  std::lock_guard lock(installed_mutex);
  if (installed) return false;
  installed = std::move(handler);
  return true;
}

// The caller gets its own shared pointer, which keeps the handler alive without holding the lock.
std::shared_ptr<ShortcutPressHandler> shortcut_press_handler() {
  std::lock_guard lock(installed_mutex);
  return installed;
}

void spawn_shortcut_event(const GlobalShortcut& shortcut, ShortcutState state) {
  std::shared_ptr<ShortcutPressHandler> handler = shortcut_press_handler();
  // An event that comes this early is logged and dropped, not kept for later.
  if (!handler) {
    log::warn(kShortcutsShellTarget,
              "Shortcut event before start-up installed its handling: " + shortcut.text);
    return;
  }
  handler->dispatch(shortcut.text, state);
}

}  // namespace murmurpad::input
