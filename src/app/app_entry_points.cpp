#include "app/app_entry_points.hpp"

#include "audio/device_monitor.hpp"
#include "audio/mute_guard.hpp"
#include "audio/persistent_audio_manager.hpp"
#include "runtime/task.hpp"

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

shell::SubsystemEntryPoints app_entry_points() {
  shell::SubsystemEntryPoints entries = shell::unavailable_entry_points();
  entries.audio.start_persistent_stream = [] { return audio::start_persistent_audio_manager(); };
  entries.audio.release_persistent_stream = audio::release_persistent_audio_stream;
  entries.audio.stop_device_monitor = audio::stop_device_monitor;
  entries.audio.restore_own_mute = restore_own_mute;
  return entries;
}

}  // namespace murmurpad::app
