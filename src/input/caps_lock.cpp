/*
 * Turns the raw presses and releases of the Caps Lock device into single edges, clears the system
 * lock in trigger mode and passes each edge to one replaceable handler. The flags are atomic
 * because the device calls from its own thread; the handler has a mutex.
 */
#include "input/caps_lock.hpp"

#include <atomic>
#include <mutex>
#include <string>

#include "input/caps_lock_device.hpp"
#include "log/log.hpp"

namespace murmurpad::input {
namespace {

constexpr std::string_view kCapsLockHidTarget =
    "murmurpad_speech_input::special_triggers::capslock_hid";

std::atomic<bool> watch_started{false};
std::atomic<bool> key_pressed{false};
std::atomic<bool> trigger_mode{false};

std::mutex edge_handler_mutex;
std::function<void(bool)> edge_handler;

}  // namespace

void start_capslock_watch() {
  // The exchange lets one caller through even when two start at once; a failed start resets the
  // flag so that a later call can try again.
  if (watch_started.exchange(true)) return;
  log::info(kCapsLockHidTarget, "🔑 [HID] Starting Caps Lock detection...");
  if (auto watching = caps_lock_device().watch_key(on_capslock_key); !watching) {
    log::error(kCapsLockHidTarget,
               "🔑 [HID] Failed to start Caps Lock detection: " + watching.error());
    watch_started = false;
    return;
  }
  log::info(kCapsLockHidTarget, "🔑 [HID] Caps Lock detection started");
}

void set_capslock_handler(std::function<void(bool)> on_edge) {
  std::lock_guard lock(edge_handler_mutex);
  edge_handler = std::move(on_edge);
}

void on_capslock_key(bool pressed) {
  // The exchange returns the previous state, so an equal value is a repeat: true, true, true,
  // false reaches the handler as true, false. A release without a press before it is dropped too.
  if (key_pressed.exchange(pressed) == pressed) return;
  log::info(kCapsLockHidTarget, std::string("🔑 [HID] CapsLock ") +
                                    (pressed ? "pressed" : "released") +
                                    " (value=" + (pressed ? "1" : "0") + ")");
  if (trigger_mode) {
    // Runs before the handler; a failure is only logged and the edge still counts.
    if (auto cleared = caps_lock_device().clear_lock(); !cleared) {
      log::debug(kCapsLockHidTarget,
                 "🔑 [CapsLock] Could not clear the lock state: " + cleared.error());
    }
  }
  // The handler runs with the lock held, so it must not call set_capslock_handler itself, and
  // replacing it waits for a running call to end.
  std::lock_guard lock(edge_handler_mutex);
  if (edge_handler) edge_handler(pressed);
}

void set_capslock_trigger_mode(bool enabled) {
  trigger_mode = enabled;
  log::info(kCapsLockHidTarget,
            std::string("🔑 [CapsLock] Trigger mode: ") + (enabled ? "enabled" : "disabled"));
}

bool set_capslock_led(bool on) {
  if (auto set = caps_lock_device().set_led(on); !set) {
    log::warn(kCapsLockHidTarget, "🔑 [LED] " + set.error());
    return false;
  }
  log::info(kCapsLockHidTarget, std::string("🔑 [LED] CapsLock LED set to: ") + (on ? "ON" : "OFF") +
                                    " (input state unchanged)");
  return true;
}

bool read_capslock_led() {
  return caps_lock_device().read_led().value_or(false);
}

}  // namespace murmurpad::input
