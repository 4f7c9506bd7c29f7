#include "app/startup/app_exit_steps.hpp"

#include "app/startup/backend_exit_steps.hpp"
#include "host/screen_monitor.hpp"
#include "tray/tray_process.hpp"

namespace murmurpad::app {

ExitSteps app_exit_steps(const StartupSeams& seams) {
  ExitSteps steps = backend_exit_steps(seams);
  steps.reset_tray_state = [] { tray::shell_tray().reset_tray_state(); };
  steps.stop_screen_monitor = host::stop_screen_monitor;
  return steps;
}

}  // namespace murmurpad::app
