#include "app/startup/backend_exit_steps.hpp"

#include "audio/device_monitor.hpp"
#include "audio/mute_guard.hpp"
#include "audio/persistent_audio_manager.hpp"
#include "input/shortcut_registration_plugin.hpp"
#include "runtime/task.hpp"
#include "transcription/transcription_system.hpp"
#include "tray/queue_monitor.hpp"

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

ExitSteps backend_exit_steps(const StartupSeams& seams) {
  return ExitSteps{
      .stop_queue_monitor = tray::stop_queue_monitor,
      .reset_tray_state = {},
      .stop_device_monitor = audio::stop_device_monitor,
      .stop_screen_monitor = {},
      // The exit goes on whatever the plug-in answers.
      .unregister_all_shortcuts = [] { (void)input::global_shortcut_plugin().unregister_all(); },
      .shutdown_transcription = seams.transcription.shutdown,
      .keep_unfinished_transcriptions =
          [] { (void)transcription::global_transcription_manager().record_unfinished_dictations(); },
      .release_persistent_stream = audio::release_persistent_audio_stream,
      .restore_own_mute = restore_own_mute,
  };
}

}  // namespace murmurpad::app
