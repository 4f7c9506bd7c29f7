// Putting a TriggerSettings value in force: the manager's trigger table and thresholds, the key
// listener, the mouse buttons the mouse tap intercepts and the Caps Lock trigger mode. Every
// application replaces the previous settings as a whole.
#include <set>

#include "input/trigger_log.hpp"
#include "input/trigger_manager.hpp"
#include "log/log.hpp"

namespace murmurpad::input {
namespace {

constexpr std::string_view kMouseHookTarget =
    "murmurpad_speech_input::special_triggers::macos_mouse_hook";

}  // namespace

// Holds mutex_ throughout, so methods that take the same lock never see new settings beside an old
// trigger table or old thresholds. The _locked helpers called below rely on that lock.
void TriggerManager::apply_trigger_settings(TriggerSettings settings) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(settings);
  // Rebuilt from nothing, so a source that was removed or disabled loses its entry.
  trigger_configs_.clear();
  std::size_t enabled = 0;
  for (const TriggerConfig& config : settings_.triggers) {
    if (!config.enabled) continue;
    ++enabled;
    // When two enabled entries name the same source, the later one stays in the table, yet both
    // count towards enabled.
    trigger_configs_.insert_or_assign(config.source, config);
  }
  hold_threshold_ = threshold_duration(settings_.hold_threshold_ms);
  double_tap_threshold_ = threshold_duration(settings_.double_tap_threshold_ms);
  log::info(kManagerTarget, "Special trigger settings updated: " + std::to_string(enabled) +
                                " enabled trigger(s) for the key listener");

  // The listener runs whenever any trigger is enabled; its own rules pick the inputs it watches.
  if (enabled > 0) {
    // A running listener takes the new settings in place. One that is absent or has stopped goes
    // through a full start instead.
    if (key_listener_ && key_listener_->is_running()) {
      key_listener_->configure(settings_);
    } else {
      start_key_listener_locked();
    }
  } else {
    stop_key_listener_locked();
  }

  // A set, so a button listed twice is counted and passed on once.
  std::set<TriggerSource> mouse_buttons;
  bool capslock_trigger = false;
  for (const TriggerConfig& config : settings_.triggers) {
    if (!config.enabled) continue;
    if (is_mouse_source(config.source)) mouse_buttons.insert(config.source);
    if (is_capslock_source(config.source)) {
      capslock_trigger = true;
      log::info(kManagerTarget, "🔑 [X11] Found CapsLock trigger: " + log_name(config.source));
    }
  }
  if (!mouse_buttons.empty()) {
    log::info(kMouseHookTarget, "🎯 [X11] Enabling mouse hook for " +
                                    std::to_string(mouse_buttons.size()) +
                                    " button(s): " + bracketed_log_names(mouse_buttons));
  }
  // An empty set leaves a running mouse tap in place; it then intercepts nothing.
  platform_->set_mouse_intercept_buttons(mouse_buttons);

  if (capslock_trigger) {
    // Cleared before the mode goes on, so a press noted under the previous settings does not carry
    // over.
    caps_lock_pressed_ = false;
    platform_->set_capslock_trigger_mode(true);
    log::info(kManagerTarget,
              "🔑 [CapsLock] Trigger configured on X11; modifier state will be suppressed");
  } else {
    platform_->set_capslock_trigger_mode(false);
  }
}

// Also false after a failed start, because start_key_listener_locked then leaves the pointer null.
bool TriggerManager::key_listener_running() const {
  std::lock_guard lock(mutex_);
  return key_listener_ && key_listener_->is_running();
}

// Starts again with the stored settings_; the trigger table, thresholds, mouse buttons and Caps
// Lock mode are not touched.
void TriggerManager::restart_key_listener() {
  std::lock_guard lock(mutex_);
  log::warn(kManagerTarget, "Restarting the key listener after a failed health check");
  start_key_listener_locked();
}

// The caller must hold mutex_. The old listener is stopped first, so this manager never keeps two.
// If the start fails, key_listener_ stays null while the settings remain stored, and a later
// restart can use them.
void TriggerManager::start_key_listener_locked() {
  stop_key_listener_locked();
  Result<std::unique_ptr<TriggerKeyListener>> started = platform_->start_key_listener(settings_);
  if (!started) {
    log::error(kManagerTarget, "Failed to start key listener: " + started.error());
    return;
  }
  key_listener_ = std::move(*started);
  log::info(kManagerTarget, "Key listener started successfully");
}

void TriggerManager::stop_key_listener_locked() {
  if (!key_listener_) return;
  // Moving the pointer out makes key_listener_ null before stop() runs; the listener itself is
  // destroyed when this function returns.
  std::unique_ptr<TriggerKeyListener> listener = std::move(key_listener_);
  listener->stop();
  log::info(kManagerTarget, "Key listener stopped");
}

// The enabled triggers are logged before the manager is looked up, so the lines appear even when
// none is installed; the settings are then dropped.
void update_trigger_settings(TriggerSettings settings) {
  for (const TriggerConfig& config : settings.triggers) {
    if (!config.enabled) continue;
    log::info(kManagerTarget,
              "🔧 [update_trigger_settings] Registering trigger: source=" + log_name(config.source) +
                  ", behavior=" + std::string(log_name(config.behavior)) + ", enabled=true");
  }
  // The local shared_ptr keeps the manager alive until the settings have been applied.
  if (std::shared_ptr<TriggerManager> manager = trigger_manager()) {
    manager->apply_trigger_settings(std::move(settings));
  }
}

}  // namespace murmurpad::input
