#include "app/startup/backend_exit_steps.hpp"

#include "audio/persistent_audio_manager.hpp"
#include "input/shortcut_registration_plugin.hpp"
#include "transcription/transcription_system.hpp"

namespace murmurpad::app {

ExitSteps backend_exit_steps(const StartupSeams& seams) {
  ExitSteps steps;
  // The exit goes on whatever the plug-in answers.
  steps.unregister_all_shortcuts = [] { (void)input::global_shortcut_plugin().unregister_all(); };
  steps.shutdown_transcription = seams.transcription.shutdown;
  steps.keep_unfinished_transcriptions = [] {
    (void)transcription::global_transcription_manager().record_unfinished_dictations();
  };
  steps.release_persistent_stream = audio::release_persistent_audio_stream;
  return steps;
}

}  // namespace murmurpad::app
