/*
 * Forwards the manager's requests to the input modules and links a new key listener back to the
 * process-wide manager. The facility is looked up on each call, so one installed later is picked
 * up.
 */
#include "input/key_listener_platform.hpp"

#include "input/caps_lock.hpp"
#include "input/event_tap.hpp"
#include "input/key_listener.hpp"
#include "input/key_listener_facility.hpp"
#include "input/trigger_manager.hpp"

namespace murmurpad::input {

std::optional<ModifierFlags> KeyListenerPlatform::modifier_flags() {
  return key_listener_facility().physical_modifiers();
}

bool KeyListenerPlatform::read_capslock_led() {
  // The `input::` prefix is needed: without it the name would find this method, which would call
  // itself. The same holds for the setters below.
  return input::read_capslock_led();
}

bool KeyListenerPlatform::set_capslock_led(bool on) {
  return input::set_capslock_led(on);
}

void KeyListenerPlatform::set_capslock_trigger_mode(bool enabled) {
  input::set_capslock_trigger_mode(enabled);
}

void KeyListenerPlatform::set_mouse_intercept_buttons(const std::set<TriggerSource>& buttons) {
  input::set_mouse_intercept_buttons(buttons);
}

Result<std::unique_ptr<TriggerKeyListener>> KeyListenerPlatform::start_key_listener(
    const TriggerSettings& settings) {
  KeyListenerSinks sinks{
      .event_sink =
          [](const TriggerEvent& event) { dispatch_trigger_event(event.source, event.is_press); },
      .enter_sink =
          [] {
            // The local shared_ptr keeps the manager alive during the call; without a manager,
            // Enter is ignored.
            if (std::shared_ptr<TriggerManager> manager = trigger_manager()) {
              manager->handle_enter_key();
            }
          },
  };
  auto listener = KeyListener::start(settings, std::move(sinks), clock_, key_listener_facility());
  if (!listener) return fail(listener.error());
  return std::unique_ptr<TriggerKeyListener>(std::move(*listener));
}

}  // namespace murmurpad::input
