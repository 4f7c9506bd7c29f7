// Shortcut press handling: every press and release of a registered global shortcut becomes a
// recording action. Duplicate and auto-repeated events are dropped, Escape rejects a pending
// polish decision, dismisses a pending output or cancels the running dictation, and any other
// shortcut runs its entry of the shortcut list: the action on the press, the mode on the release.
//
//   "Hold"            records while the keys are held; a short press is cancelled, and the first
//                     one of a run brings a hint to hold longer
//   "Toggle"          one press starts, the next stops; held past a second (or the hold
//                     threshold, when longer) it cancels
//   "single_or_long"  a tap toggles, a long press stops at the release
//   "double_tap"      two presses within the double-tap window start, two more stop; a single
//                     tap does nothing
//
// Hold and Toggle starts hold back their bubble, cue and mute (the short-press flag) until the
// release or a timer confirms them. The events of one shortcut are handled one after another in
// the order they came, each with the time it came: a release is decided only once its press has
// been (its recording started or refused), however the workers are scheduled. The events of
// different shortcuts run side by side (Escape cancels a start that hangs); the handler's state
// has one mutex per value, never two held together except a short read under the press-record
// lock.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "core/shortcuts.hpp"
#include "core/style_mode.hpp"
#include "input/shortcut_registration_plugin.hpp"
#include "input/trigger_host_actions.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace murmurpad::input {

// What the shortcut press handling and the paste of the previous result need of the rest of the
// application, beyond what the trigger host needs: the recording commands by name, the marks a
// shortcut leaves for the coming session, the pipeline's queue, the pending output and its
// delivery, and the last result. The recording sessions provide the implementation.

// The text that could not be typed and waits for the user, with its session.
struct PendingOutputText {
  std::string session_id;
  std::string text;
};

// The newest finished dictation as the history keeps it.
struct LastHistoryText {
  enum class Answer { NoHistoryManager, NoRecord, Record };
  Answer answer = Answer::NoRecord;
  std::string text;
};

class ShortcutServices : public TriggerHostServices {
 public:
  // Starts a dictation when none records, else stops and transcribes it.
  virtual asio::awaitable<Result<std::string>> toggle_recording(std::string source) = 0;
  // Stops and transcribes the running dictation; succeeds doing nothing when none records.
  virtual asio::awaitable<Result<std::string>> stop_recording_if_active() = 0;
  // Cancels without cue sounds and without the bubble, logging `reason`.
  virtual asio::awaitable<Result<std::string>> silent_cancel_recording(std::string reason) = 0;

  virtual asio::awaitable<bool> has_pending_transcription_tasks() = 0;
  virtual asio::awaitable<bool> has_pending_outputs() = 0;
  // AppState's recording slots say a recording is going on.
  virtual bool recording_in_app_state() = 0;

  // Marks for the session the next start creates.
  virtual void add_shortcut_start_token() = 0;
  virtual void set_pending_style_mode(core::StyleMode mode) = 0;
  virtual void set_pending_shortcut_mode(core::ShortcutMode mode) = 0;
  // After a failed start: the pending values go (the one-shot requests, the pending style and
  // shortcut mode, the captured selection); the marks of sessions already started stay.
  virtual void reset_pending_start_marks() = 0;

  // Shows `text` in the bubble until the user acknowledges it.
  virtual asio::awaitable<Result<>> show_bubble_notice(std::string text) = 0;

  virtual std::optional<PendingOutputText> pending_output() = 0;
  // Types or pastes `text` unchanged into the focused application.
  virtual asio::awaitable<Result<>> inject_text(std::string text) = 0;
  virtual Result<LastHistoryText> last_history_text() = 0;
};

class ShortcutPressHandler : public std::enable_shared_from_this<ShortcutPressHandler> {
 public:
  using Instant = runtime::Clock::SteadyTime;

  // Spawned work (timers, bubble tasks) runs on `executor`; the clock must outlive the handler.
  ShortcutPressHandler(core::AppState state, std::shared_ptr<ShortcutServices> services,
                       runtime::Clock& clock, asio::any_io_executor executor);

  // Queues one press or release of the shortcut written as `shortcut`, timed now, behind the
  // events of the same shortcut still being handled, and returns at once.
  void dispatch(std::string shortcut, ShortcutState state);
  // Queues one press or release of `entry` itself, behind the events of the lane `lane`: a
  // request that names no keys (the command line given to a running instance).
  void dispatch_entry(std::string lane, core::ShortcutConfig entry, ShortcutState state);
  // One press or release of the shortcut written as `shortcut`, that came `at` (now when not
  // given).
  asio::awaitable<void> handle_shortcut_event(std::string shortcut, ShortcutState state);
  asio::awaitable<void> handle_shortcut_event(std::string shortcut, ShortcutState state,
                                              Instant at);
  // The press and release logic of one matched entry, for an event that came `at`.
  asio::awaitable<void> apply_shortcut_event(core::ShortcutConfig entry, ShortcutState state,
                                             Instant at);
  // Pastes the pending output, else the newest dictation of the history; outcomes are logged.
  asio::awaitable<void> paste_previous_result();

  // Test access to the state the timeline depends on.
  bool press_started_recording() const;
  bool has_current_press() const;

 private:
  struct LastEvent {
    std::string text;
    ShortcutState state;
    Instant at;
  };
  // The accepted press the next release measures; `record` tells whether it was accepted for a
  // record action, the only presses whose release applies the mode rules.
  struct CurrentPress {
    Instant at;
    bool record = false;
  };
  // An event waiting for the events of its shortcut before it.
  // Without `entry` the shortcut's text selects the entry of the shortcut list.
  struct QueuedEvent {
    std::string shortcut;
    std::optional<core::ShortcutConfig> entry;
    ShortcutState state;
    Instant at;
  };
  void enqueue(std::string lane, QueuedEvent event);

  bool recording_active();
  bool is_duplicate(const std::string& text, ShortcutState state, Instant now);
  // False when the event ends here (a repetition of a held press).
  bool update_press_records(const std::string& text, ShortcutState state, Instant now);
  asio::awaitable<void> handle_escape(ShortcutState state);
  asio::awaitable<void> apply_press(core::ShortcutConfig entry, std::uint64_t threshold_ms,
                                    std::uint64_t double_tap_ms, Instant now);
  // Records a tap of the double-tap entry `entry_id`; true when it is the second of two within
  // `window_ms`, which then starts a new pair.
  bool completes_double_tap(const std::string& entry_id, std::uint64_t window_ms, Instant now);
  // The hint after a hold too short to record, once a run.
  asio::awaitable<void> show_hold_longer_hint();
  asio::awaitable<void> start_or_stop(core::ShortcutConfig entry, std::uint64_t threshold_ms,
                                      Instant pressed_at);
  asio::awaitable<void> apply_release(core::ShortcutConfig entry, std::uint64_t threshold_ms,
                                      Instant now);
  // True when the audio so far says the press was silent; logs the probe with `prefix`.
  bool silent_probe(std::string_view prefix, std::uint64_t press_ms);
  // For the event that came `at`, the last action's time.
  asio::awaitable<void> silent_cancel(std::string reason, Instant at);
  asio::awaitable<void> stop_recording(std::string_view log_line, Instant at);

  void set_press_started(bool value);
  void set_last_action(Instant at);
  std::optional<CurrentPress> current_press() const;
  void spawn(asio::awaitable<void> task);
  void spawn_hide_pending_output_bubble(std::string reason);

  // Handles the queued events of the shortcut whose canonical text is `lane` until none is left.
  static asio::awaitable<void> drain_lane(std::shared_ptr<ShortcutPressHandler> self,
                                          std::string lane);
  static asio::awaitable<void> run_hold_confirm_timer(std::shared_ptr<ShortcutPressHandler> self,
                                                      std::uint64_t threshold_ms, Instant pressed);
  static asio::awaitable<void> run_toggle_long_hold_timer(
      std::shared_ptr<ShortcutPressHandler> self, std::uint64_t threshold_ms, Instant pressed);

  core::AppState state_;
  std::shared_ptr<ShortcutServices> services_;
  runtime::Clock& clock_;
  asio::any_io_executor executor_;
  SpeechTriggerHost host_;

  mutable std::mutex last_event_mutex_;
  std::optional<LastEvent> last_event_;
  mutable std::mutex press_times_mutex_;
  std::map<std::string, Instant> press_times_;
  mutable std::mutex press_started_mutex_;
  bool press_started_recording_ = false;
  mutable std::mutex current_press_mutex_;
  std::optional<CurrentPress> current_press_;
  std::mutex first_taps_mutex_;
  std::map<std::string, Instant> first_taps_;  // by entry id, the tap a second one completes
  std::atomic<bool> hold_hint_shown_{false};
  mutable std::mutex last_action_mutex_;
  std::optional<Instant> last_action_;
  // By canonical shortcut text, the events not yet taken up; a lane exists while its drain task
  // runs, so an event finding its lane only joins the queue.
  std::mutex lanes_mutex_;
  std::map<std::string, std::deque<QueuedEvent>> lanes_;
};

// The handler start-up installs; false when one is installed already.
bool install_shortcut_press_handler(std::shared_ptr<ShortcutPressHandler> handler);
// Null until start-up has installed it.
std::shared_ptr<ShortcutPressHandler> shortcut_press_handler();
// The global-shortcut plug-in's handler: the event is dispatched to the installed handler, whose
// tasks run on the process's runtime, and the plug-in's thread returns at once.
void spawn_shortcut_event(const GlobalShortcut& shortcut, ShortcutState state);

}  // namespace murmurpad::input
