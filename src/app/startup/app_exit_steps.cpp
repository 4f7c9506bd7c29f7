#include "app/startup/app_exit_steps.hpp"

#include "app/startup/backend_exit_steps.hpp"
#include "audio/device_monitor.hpp"
#include "audio/mute_guard.hpp"
#include "host/screen_monitor.hpp"
#include "runtime/task.hpp"
#include "tray/queue_monitor.hpp"
#include "tray/tray_process.hpp"

namespace murmurpad::app {
namespace {

// At exit, on the blocking pool: undoes the mute guard's own mute, and only that one; a mute the
// user set stays.
Result<> restore_own_mute() {
  if (!audio::mute_guard().holds_own_mute()) return {};
  auto reset = runtime::block_on(audio::reset_mute_guard());
  if (!reset) return fail(reset.error().text());
  if (audio::mute_guard().holds_own_mute()) return fail("the output is still muted");
  return {};
}

}  // namespace

ExitSteps app_exit_steps(const StartupSeams& seams) {
  ExitSteps steps = backend_exit_steps(seams);
  steps.stop_queue_monitor = tray::stop_queue_monitor;
  steps.reset_tray_state = [] { tray::shell_tray().reset_tray_state(); };
  steps.stop_device_monitor = audio::stop_device_monitor;
  steps.stop_screen_monitor = host::stop_screen_monitor;
  steps.restore_own_mute = restore_own_mute;
  return steps;
}

}  // namespace murmurpad::app
