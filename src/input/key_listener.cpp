/*
 * Turns raw input from the facility into trigger events. `start` fills a shared core with the
 * settings and hands the facility a callback; each event then passes through `on_listener_event`,
 * which maps it to a listener key or button index, applies the input rules under the core's mutex
 * and calls the sinks with the mutex released. `configure` and `reset_listener_state` change the
 * same core under that mutex, while `running` is an atomic flag read without it.
 */
#include "input/key_listener.hpp"

#include <atomic>
#include <cstdlib>
#include <string>

#include "input/key_listener_keys.hpp"
#include "input/key_listener_log.hpp"
#include "input/trigger_log.hpp"
#include "log/log.hpp"

namespace murmurpad::input {
namespace {

// Guards `last_event`, which the event callback writes and `last_listener_event` reads, for
// instance from the watchdog's thread.
std::mutex last_event_mutex;
std::optional<runtime::Clock::SteadyTime> last_event;

// KEYBOARD_ONLY with a non-empty value limits listening to key events.
bool keyboard_only() {
  const char* value = std::getenv("KEYBOARD_ONLY");
  // Only presence counts: "0" switches the limit on too, an empty value does not.
  return value && *value;
}

// Mouse buttons by the facility's numbering: 0 middle, 1 back, 2 forward.
std::optional<int> button_index(const RawInput& raw) {
  if (raw.button == RawButton::Middle) return 0;
  if (raw.button != RawButton::Other) return std::nullopt;
  // Several numbers share one index: 3 and 8 both give 1, 4 and 9 both give 2. Another number,
  // such as 5, gives none and the event is dropped, as it is for the left and right buttons.
  switch (raw.button_number) {
    case 1:
    case 3:
    case 8:
      return 1;
    case 2:
    case 4:
    case 9:
      return 2;
    default:
      return std::nullopt;
  }
}

void log_raw_key(const RawInput& raw, ListenerKey key) {
  log::info(kKeyListenerTarget, std::string("⌨️ [KeyListener] raw ") +
                                    (raw.kind == RawInputKind::KeyDown ? "press" : "release") +
                                    " key=" + key_code_name(raw.key_code) +
                                    " mapped=" + std::string(listener_key_name(key)) +
                                    " right_opt=" + bool_text(key == ListenerKey::AltRight) +
                                    " right_cmd=" + bool_text(key == ListenerKey::MetaRight) +
                                    " right_shift=" + bool_text(key == ListenerKey::ShiftRight) +
                                    " right_ctrl=" + bool_text(key == ListenerKey::ControlRight));
}

}  // namespace

std::optional<runtime::Clock::SteadyTime> last_listener_event() {
  std::lock_guard lock(last_event_mutex);
  return last_event;
}

Result<std::unique_ptr<KeyListener>> KeyListener::start(const TriggerSettings& settings,
                                                        KeyListenerSinks sinks,
                                                        runtime::Clock& clock,
                                                        KeyListenerFacility& facility) {
  auto core = std::make_shared<KeyListenerCore>();
  core->sinks = std::move(sinks);
  core->clock = &clock;
  std::unique_ptr<KeyListener> listener(new KeyListener(core));
  listener->configure(settings);
  {
    // `configure` has just filled `sources`, so emptiness here means that no trigger was enabled.
    // The scope ends the lock before `listen` is called.
    std::lock_guard lock(core->mutex);
    if (core->sources.enabled.empty()) return fail("No listener triggers enabled");
  }
  // Set before `listen`, because the callback drops whatever arrives while this is false.
  core->running = true;
  log::warn(
      kKeyListenerTarget,
      "⌨️ [KeyListener] Event swallowing is disabled for stability: mouse-button triggers "
      "may also set off the system's own behaviour");
  // The lambda holds its own share of the core, so an event that comes after the KeyListener is
  // destroyed still finds valid memory.
  auto callback = [core](const RawInput& raw) { on_listener_event(core, raw); };
  // A failure does not clear `running`: `is_running` still answers true for the listener returned.
  if (auto listening = facility.listen(callback, keyboard_only()); !listening) {
    log::error(kKeyListenerTarget, "⌨️ [KeyListener] Listener error: " + listening.error());
  }
  return listener;
}

bool KeyListener::is_running() const {
  return core_->running;
}

void KeyListener::configure(const TriggerSettings& settings) {
  std::lock_guard lock(core_->mutex);
  ListenerSources sources;
  for (const TriggerConfig& config : settings.triggers) {
    if (!config.enabled) continue;
    sources.enabled.insert(config.source);
    sources.behaviors.insert_or_assign(config.source, config.behavior);
  }
  if (sources.enabled.contains(TriggerSourceKind::Fn)) {
    static std::atomic<bool> logged{false};
    // `exchange` returns the earlier value, so the warning appears once per process however often
    // the settings change.
    if (!logged.exchange(true)) {
      log::warn(kKeyListenerTarget,
                "⌨️ [KeyListener] The Fn key never reaches the X server, so the Fn trigger "
                "cannot fire: Platform not supported");
    }
  }
  // Replaced as a whole under the mutex, so no event is judged by a mix of old and new settings.
  core_->sources = std::move(sources);
  core_->taps.double_tap_window = threshold_duration(settings.double_tap_threshold_ms);
  core_->hold_threshold_ms = settings.hold_threshold_ms;
  core_->state.active_combos.clear();
  core_->state.released_combos.clear();
  core_->state.hold_press_times.clear();
}

void KeyListener::reset_listener_state() {
  std::lock_guard lock(core_->mutex);
  core_->state.active_combos.clear();
  core_->state.released_combos.clear();
  core_->state.hold_press_times.clear();
  // Taken from the clock that also stamps the events, so the two times can be compared.
  core_->state.combo_block_since = core_->clock->now();
}

void KeyListener::stop() {
  // The facility keeps its callback; `on_listener_event` returns at once when it finds the flag
  // cleared.
  core_->running = false;
}

void KeyListener::on_listener_event(const std::shared_ptr<KeyListenerCore>& core,
                                    const RawInput& raw) {
  if (!core->running) return;
  const auto now = core->clock->now();
  {
    // Recorded before any filtering: letters and mouse moves trigger nothing, yet they show the
    // watchdog that input still arrives.
    std::lock_guard lock(last_event_mutex);
    last_event = now;
  }
  ListenerInput input;
  switch (raw.kind) {
    case RawInputKind::KeyDown:
    case RawInputKind::KeyUp: {
      auto key = map_listener_key(raw.key_code);
      if (!key) return;
      if (is_modifier_key(*key) || *key == ListenerKey::CapsLock || *key == ListenerKey::Fn) {
        log_raw_key(raw, *key);
      }
      input.kind = raw.kind == RawInputKind::KeyDown ? ListenerInputKind::KeyPress
                                                     : ListenerInputKind::KeyRelease;
      input.key = *key;
      break;
    }
    case RawInputKind::ButtonDown:
    case RawInputKind::ButtonUp: {
      auto index = button_index(raw);
      if (!index) return;
      input.kind = raw.kind == RawInputKind::ButtonDown ? ListenerInputKind::ButtonPress
                                                        : ListenerInputKind::ButtonRelease;
      input.button = *index;
      break;
    }
    case RawInputKind::MouseMove:
    case RawInputKind::Wheel:
      return;
  }
  // Declared outside the locked scope so that the sinks run without the core's mutex. A manager
  // thread may hold the manager's lock while `configure` waits for this mutex; calling the sinks
  // with it held could deadlock the two.
  ListenerOutput output;
  {
    std::lock_guard lock(core->mutex);
    output = handle_listener_input(core->sources, core->taps, core->state, core->hold_threshold_ms,
                                   input, now);
  }
  // Enter is reported before the trigger events of the same input.
  if (output.enter_pressed && core->sinks.enter_sink) core->sinks.enter_sink();
  if (!core->sinks.event_sink) return;
  for (const TriggerEvent& event : output.events) core->sinks.event_sink(event);
}

}  // namespace murmurpad::input
