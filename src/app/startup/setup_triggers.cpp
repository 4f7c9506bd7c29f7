/*
 * Connects shortcut events to the recording sessions: the plug-in's handler is set before the
 * trigger system starts, and that system's host gets the session services and the global runtime's
 * executor for its work.
 */
#include "app/startup/setup_triggers.hpp"

#include <memory>

#include "input/input_startup.hpp"
#include "input/shortcut_press.hpp"
#include "input/shortcut_registration_plugin.hpp"
#include "input/trigger_host_actions.hpp"
#include "platform/linux/linux_input_hooks.hpp"
#include "runtime/runtime.hpp"
#include "sessions/session_services.hpp"

namespace murmurpad::app {

void start_trigger_manager() {
  platform::install_linux_input_hooks();
  input::global_shortcut_plugin().set_handler(input::spawn_shortcut_event);
  input::start_trigger_system(std::make_shared<input::SpeechTriggerHost>(
      sessions::make_trigger_host_services(), runtime::global().executor()));
}

}  // namespace murmurpad::app
