/*
 * Runs `init_trigger_manager` on every call, but installs the platform view and starts the input
 * threads only on the first one.
 */
#include "input/input_startup.hpp"

#include <mutex>

#include "input/caps_lock.hpp"
#include "input/event_tap.hpp"
#include "input/key_listener_platform.hpp"
#include "input/listener_watchdog.hpp"
#include "input/trigger_log.hpp"
#include "input/trigger_manager.hpp"
#include "log/log.hpp"

namespace murmurpad::input {

void start_trigger_system(std::shared_ptr<TriggerHost> host) {
  std::shared_ptr<TriggerManager> manager = init_trigger_manager(host);
  static std::once_flag threads_started;
  // A later call skips this block, so `start_keyboard_hook` sees the host of the first call only.
  std::call_once(threads_started, [&] {
    manager->install_platform(std::make_shared<KeyListenerPlatform>(runtime::real_clock()));
    // A hook that fails is logged and the remaining threads still start.
    if (auto hook = start_keyboard_hook(host); !hook) {
      log::warn(kManagerTarget, "⚠️ [X11-KB] Failed to start keyboard hook: " + hook.error());
    }
    set_capslock_handler(on_capslock_hid_event);
    start_capslock_watch();
    start_listener_watchdog();
  });
  log::info(kManagerTarget,
            "TriggerManager initialized (waiting for sync_shortcuts to configure triggers)");
}

}  // namespace murmurpad::input
