/*
 * Stands in for the surroundings of a TriggerManager, so that a test can play key events on a fake
 * clock and read back what the manager did. ManagerRig joins host, platform and io_context to one
 * manager: an event updates the modifier flags, goes to the manager and is followed by a poll,
 * while run_until alternates clock steps with polls to wake the timer tasks. Host calls carry a
 * time stamp; the platform and its listener share one log without stamps, where the order of
 * entries is what counts.
 */
#include "input/triggers/trigger_fakes.hpp"

#include <chrono>

#include "input/trigger_log.hpp"

namespace murmurpad::input::testing {
namespace {

std::string action_name(TriggerAction action) {
  return std::string(core::serialize_shortcut_action(action));
}

}  // namespace

bool FakeHost::is_recording() {
  std::lock_guard lock(mutex_);
  return recording_;
}

void FakeHost::mark_execute_instruction(TriggerAction action) {
  record("mark_execute_instruction(" + action_name(action) + ")");
}

void FakeHost::capture_selection(TriggerAction action) {
  record("capture_selection(" + action_name(action) + ")");
}

// set_recording and record each take the mutex for themselves. It is not recursive, so neither may
// be called with the lock held.
void FakeHost::start_recording() {
  set_recording(true);
  record("start_recording");
}

void FakeHost::stop_recording() {
  set_recording(false);
  record("stop_recording");
}

// Unlike start, stop and cancel, this leaves the recording flag as it is. A test that needs
// is_recording to follow a toggle must call set_recording itself.
void FakeHost::toggle_recording() {
  record("toggle_recording");
}

void FakeHost::cancel_recording() {
  set_recording(false);
  record("cancel_recording");
}

void FakeHost::request_enter_after_output() {
  record("request_enter_after_output");
}
void FakeHost::send_enter_key() {
  record("send_enter_key");
}

void FakeHost::send_reset_key(ResetKey key) {
  record("send_reset_key(" + std::string(log_name(key)) + ")");
}

void FakeHost::silent_cancel() {
  set_recording(false);
  record("silent_cancel");
}

void FakeHost::set_short_press_pending() {
  record("set_short_press_pending");
}
void FakeHost::show_bubble_after_short_press() {
  record("show_bubble_after_short_press");
}
void FakeHost::show_bubble() {
  record("show_bubble");
}

// The call is recorded before the lock is taken, because record locks the same mutex and would
// deadlock under it.
std::optional<RecordingAnalysis> FakeHost::analyze_current_recording(float max_duration_secs) {
  record("analyze_current_recording(" + float_text(max_duration_secs) + ")");
  std::lock_guard lock(mutex_);
  return analysis_;
}

void FakeHost::emit_enter_key_pressed() {
  record("emit_enter_key_pressed");
}

int FakeHost::now_ms() const {
  return static_cast<int>(elapsed_ms(start_, clock_.now()));
}

void FakeHost::set_recording(bool recording) {
  std::lock_guard lock(mutex_);
  recording_ = recording;
}

void FakeHost::set_analysis(std::optional<RecordingAnalysis> analysis) {
  std::lock_guard lock(mutex_);
  analysis_ = analysis;
}

std::vector<std::string> FakeHost::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// An entry is the time, a space and the call, for example "300 silent_cancel".
void FakeHost::record(const std::string& call) {
  const int ms = now_ms();
  std::lock_guard lock(mutex_);
  calls_.push_back(std::to_string(ms) + " " + call);
}

void FakeListener::configure(const TriggerSettings& settings) {
  log_->push_back("listener configure " + std::to_string(settings.triggers.size()));
}

void FakeListener::stop() {
  running_ = false;
  log_->push_back("listener stop");
}

bool FakePlatform::set_capslock_led(bool on) {
  log.push_back(std::string("led ") + (on ? "on" : "off"));
  return true;
}

void FakePlatform::set_capslock_trigger_mode(bool enabled) {
  log.push_back(std::string("capslock trigger mode ") + (enabled ? "on" : "off"));
}

// The names come in the order of the set, not in that of the settings, each with a space before
// it. An empty set gives the bare text "mouse buttons".
void FakePlatform::set_mouse_intercept_buttons(const std::set<TriggerSource>& buttons) {
  std::string names;
  for (const TriggerSource& button : buttons) names += " " + log_name(button);
  log.push_back("mouse buttons" + names);
}

Result<std::unique_ptr<TriggerKeyListener>> FakePlatform::start_key_listener(
    const TriggerSettings& settings) {
  // Returns before the log entry, so a failed start leaves no trace in the log.
  if (listener_fails) return fail("no listener triggers enabled");
  log.push_back("listener start " + std::to_string(settings.triggers.size()));
  // The listener writes through a pointer into this platform's log, so the platform must outlive
  // it.
  return std::make_unique<FakeListener>(&log);
}

std::optional<ModifierFlags> FakePlatform::modifier_flags() {
  std::lock_guard lock(flags_mutex_);
  return flags_;
}

// Left and right keys share one flag, so releasing RightShift clears shift even if Shift was
// pressed too. ControlShift moves two flags at once.
void FakePlatform::set_key(const TriggerSource& source, bool down) {
  std::lock_guard lock(flags_mutex_);
  ModifierFlags* flags = &flags_;
  switch (source.kind()) {
    case TriggerSourceKind::Command:
    case TriggerSourceKind::RightCommand:
      flags->command = down;
      break;
    case TriggerSourceKind::Option:
    case TriggerSourceKind::RightOption:
      flags->option = down;
      break;
    case TriggerSourceKind::Shift:
    case TriggerSourceKind::RightShift:
      flags->shift = down;
      break;
    case TriggerSourceKind::Control:
    case TriggerSourceKind::RightControl:
      flags->control = down;
      break;
    case TriggerSourceKind::ControlShift:
      flags->control = down;
      flags->shift = down;
      break;
    // Sources without a modifier flag, such as mouse buttons or Caps Lock, change nothing here.
    default:
      break;
  }
}

// The clock and the io_context are declared before the host and the manager, so they exist when
// these are built from them. The host and the rig both read their start time before the clock
// moves, so both count from the same zero.
ManagerRig::ManagerRig()
    : host(std::make_shared<FakeHost>(clock)),
      platform(std::make_shared<FakePlatform>()),
      manager(TriggerManager::create(host, clock, io.get_executor())),
      start_(clock.now()) {
  manager->install_platform(platform);
}

ManagerRig::~ManagerRig() {
  // Timer tasks still parked on the clock end with the io_context.
  manager.reset();
}

void ManagerRig::apply(std::vector<TriggerConfig> triggers, std::uint64_t hold_ms,
                       std::uint64_t double_tap_ms) {
  manager->apply_trigger_settings(TriggerSettings{.triggers = std::move(triggers),
                                                  .double_tap_threshold_ms = double_tap_ms,
                                                  .hold_threshold_ms = hold_ms});
}

// The first poll lets tasks start waiting before time moves. From 0 to 25 the clock then goes 10,
// 20, 25: min cuts the last step so it never passes the target. A timer due at 15 would wake at
// 20, and a target already reached leads to just the poll.
void ManagerRig::run_until(int ms) {
  poll();
  while (now_ms() < ms) {
    clock.advance(std::chrono::milliseconds(std::min(10, ms - now_ms())));
    poll();
  }
}

// The flags change first, so whatever the manager reads while it handles the event already shows
// the key's new state. The poll then runs the tasks that are ready, without moving the clock.
void ManagerRig::event(const TriggerSource& source, bool is_press) {
  platform->set_key(source, is_press);
  manager->dispatch_trigger_event(source, is_press);
  poll();
}

int ManagerRig::now_ms() const {
  return static_cast<int>(elapsed_ms(start_, clock.now()));
}

void ManagerRig::poll() {
  // An io_context that has run out of work is stopped, and further polls would return without
  // running a handler until it is restarted.
  io.restart();
  io.poll();
}

// The entry is always enabled; a test that wants a disabled one clears the field afterwards.
TriggerConfig trigger(TriggerSource source, TriggerBehavior behavior, TriggerAction action) {
  return TriggerConfig{
      .source = std::move(source), .behavior = behavior, .enabled = true, .action = action};
}

}  // namespace murmurpad::input::testing
