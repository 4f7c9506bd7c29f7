/*
 * Wires the whole group into the command registry at start-up and passes on the few values it
 * needs. The build information goes to the diagnostics, and its app_version also becomes the
 * running version that the updater works with, so both report the same number. The application
 * state arrives through a separate call.
 */
#include "system/system_commands.hpp"

#include "crash/report_commands.hpp"
#include "system/bubble_debug.hpp"
#include "system/diagnostic_commands.hpp"
#include "system/log_commands.hpp"
#include "system/output_test_commands.hpp"
#include "system/permission_commands.hpp"
#include "system/provider_diagnostics.hpp"
#include "system/realtime_probe.hpp"
#include "system/sound_test_commands.hpp"
#include "system/transcription_test_command.hpp"
#include "system/window_commands.hpp"
#include "updater/update_commands.hpp"

namespace murmurpad::system {

void register_system_group_commands(const crash::BuildInfo& build,
                                    const std::string& updater_public_key) {
  register_permission_commands();
  register_log_commands();
  crash::register_crash_commands();
  register_window_commands();
  register_bubble_debug_command();
  register_diagnostic_commands(build);
  register_sound_test_commands();
  register_output_test_commands();
  register_provider_diagnostics();
  register_realtime_probe();
  register_transcription_test_command();
  updater::register_update_commands(updater::UpdateSettings{.public_key = updater_public_key,
                                                            .running_version = build.app_version});
}

// Two commands work with this state, each through a setter of its own; a further command that
// needs it must be added here.
void set_system_app_state(const core::AppState& state) {
  set_probe_app_state(state);
  set_transcription_test_state(state);
}

}  // namespace murmurpad::system
