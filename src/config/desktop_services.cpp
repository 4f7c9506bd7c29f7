/*
 * Fills a ConfigServices for the desktop by binding its functions to the audio, session,
 * transcription and autostart code. The tray functions and main_window_exists are left empty, and
 * the boolean setting commands test the tray ones before each call.
 */
#include "audio/audio_sinks.hpp"
#include "audio/auto_gain.hpp"
#include "audio/cue_sounds.hpp"
#include "audio/device_monitor.hpp"
#include "audio/persistent_audio_manager.hpp"
#include "config/config_services.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/session_pool.hpp"
#include "transcription/local_model_warmup.hpp"

namespace murmurpad::config {

ConfigServices desktop_config_services(const core::AppState& state) {
  ConfigServices services;
  services.state = state;
  services.is_recording_active = [] {
    // The capture flag alone is enough here, while any_session_recording below asks only the
    // session pool.
    return sessions::capture_flag() || sessions::global_session_pool().has_recording_session();
  };
  services.any_session_recording = [] {
    return sessions::global_session_pool().has_recording_session();
  };
  services.warm_up_local_model = transcription::warm_up_local_model;
  services.start_persistent_stream = audio::start_persistent_audio_manager;
  services.release_persistent_stream = audio::release_persistent_audio_stream;
  services.persistent_stream_running = audio::capture_stream_open;
  services.persistent_stream_capturing = [] {
    return audio::persistent_audio_manager().recording.load();
  };
  // The lambda supplies the sink argument that the service signature lacks, and fetches it at each
  // start, not when the services are built.
  services.start_device_monitor = [] { audio::start_device_monitor(audio::audio_event_sink()); };
  services.stop_device_monitor = audio::stop_device_monitor;
  services.set_cue_sounds_enabled = audio::set_beep_sounds_enabled;
  services.set_auto_gain_enabled = audio::set_auto_gain_enabled;
  services.launch_at_login = desktop_launch_at_login();
  return services;
}

}  // namespace murmurpad::config
