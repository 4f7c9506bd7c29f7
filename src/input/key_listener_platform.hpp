// The trigger manager's view of the desktop (trigger_platform.hpp), made of the input hooks: the
// key-listening facility for the modifier state and the key listener, the Caps Lock module for
// the lamp and trigger mode, and the mouse tap for the intercepted buttons. Start-up installs it
// in the manager once the platform's hooks are installed.
#pragma once

#include "input/trigger_platform.hpp"
#include "runtime/clock.hpp"

namespace murmurpad::input {

class KeyListenerPlatform final : public TriggerPlatform {
 public:
  // The listener's events go to the process-wide manager (dispatch_trigger_event).
  explicit KeyListenerPlatform(runtime::Clock& clock) : clock_(clock) {}

  std::optional<ModifierFlags> modifier_flags() override;
  bool read_capslock_led() override;
  bool set_capslock_led(bool on) override;
  void set_capslock_trigger_mode(bool enabled) override;
  void set_mouse_intercept_buttons(const std::set<TriggerSource>& buttons) override;
  Result<std::unique_ptr<TriggerKeyListener>> start_key_listener(
      const TriggerSettings& settings) override;

 private:
  runtime::Clock& clock_;
};

}  // namespace murmurpad::input
