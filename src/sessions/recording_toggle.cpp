// The thin layer between the triggers (tray, shortcut) and the recording bodies: one action that
// starts or stops, and a stop that does nothing when nothing records. Three signs of a recording
// are read one after the other (capture flag, pool, AppState ids); when only the AppState ids
// remain, an interrupted recording left them behind and the state is repaired instead.
#include "log/log.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/recording_marks.hpp"
#include "sessions/session_pool.hpp"

namespace murmurpad::sessions {

// The start body makes the same decision under its start lock, so two toggles in a row cannot
// both find the pool idle: a toggle is a start.
asio::awaitable<Result<std::string>> toggle_recording(Env env, std::optional<std::string> source) {
  co_return co_await start_voice_recording(std::move(env), std::move(source));
}

asio::awaitable<Result<std::string>> stop_recording_if_active(Env env) {
  const SessionPool& pool = *env->pool;
  const bool app_ids = is_recording_in_app_state(env->state);
  const bool recording = hardware_recording(*env);
  const bool processing = pool.any_in_state(SessionState::Processing);
  if (!processing && app_ids && !recording) {
    force_idle_fallback(*env, "stale session flags on stop");
    co_return std::string("Stale recording state cleared");
  }
  // Read again: a start may have begun meanwhile.
  if (!recording && !app_ids && !is_recording_in_app_state(env->state) &&
      !pool.has_recording_session()) {
    co_return std::string("AppState idle");
  }
  co_return co_await stop_voice_recording_and_transcribe(std::move(env));
}

}  // namespace murmurpad::sessions
