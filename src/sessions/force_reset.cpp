// The front end's last resort when the recording state looks stuck: AppState, the capture
// buffer, the tray and the Escape grab are cleared. The pool sessions and running tasks are left
// alone, so a session still Recording is found and stopped by the next toggle. The guard's own
// output mute is undone too, since no recording that AppState shows would ever release it; a
// user's own mute stays.
#include "audio/mute_guard.hpp"
#include "audio/persistent_audio_manager.hpp"
#include "audio/recorded_audio.hpp"
#include "input/shortcut_registration.hpp"
#include "log/log.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/recording_marks.hpp"

namespace murmurpad::sessions {

asio::awaitable<std::string> force_reset_recording_state(Env env) {
  TraceContext trace = create_trace_context("force_reset_recording_state");
  log::info(kCommandsTarget, "🔄 Force resetting recording state...");
  audio::discard_recording_buffer();
  set_current_session_id(env->state, std::nullopt);
  set_current_recording_session(env->state, std::nullopt);
  audio::clear_last_recording_samples();
  env->tray->clear_animation_flag(TrayState::Recording);
  env->tray->release_tray_state(TrayState::Recording);
  env->tray->schedule_tray_menu_update(false, false);
  env->tray->set_tray_state(TrayState::Ready);
  input::unregister_escape_shortcut();
  co_await env->mute_guard->reset();
  log::info(kCommandsTarget, "✅ Recording state forcefully reset");
  co_return std::string("Recording state has been reset");
}

}  // namespace murmurpad::sessions
