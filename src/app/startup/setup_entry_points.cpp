/*
 * Checks a table of subsystem callbacks for empty entries before it is used. One function walks
 * the table and collects names, the other turns a non-empty list into a single error, so a caller
 * learns of all the gaps found at once instead of only the first.
 */
#include "app/startup/setup_entry_points.hpp"

#include "runtime/missing_names.hpp"

namespace murmurpad::app {

std::vector<std::string> missing_entry_points(const SubsystemEntryPoints& entries) {
  runtime::MissingNames missing;
// The group and entry are turned into text and joined: (audio, set_event_emitter) checks
// entries.audio.set_event_emitter under the name "audio.set_event_emitter". An entry added to the
// structs is checked only once it has a line below, placed at its position in the struct so that
// the names keep table order.
#define MP_CHECK_ENTRY(group, name) missing.check(#group "." #name, entries.group.name)
  MP_CHECK_ENTRY(audio, set_event_emitter);
  MP_CHECK_ENTRY(audio, init_device_manager);
  MP_CHECK_ENTRY(audio, set_cue_sounds_enabled);
  MP_CHECK_ENTRY(audio, set_auto_gain_enabled);
  MP_CHECK_ENTRY(audio, start_persistent_stream);
  MP_CHECK_ENTRY(audio, start_device_monitor);
  MP_CHECK_ENTRY(audio, stop_device_monitor);
  MP_CHECK_ENTRY(audio, release_persistent_stream);
  MP_CHECK_ENTRY(audio, restore_own_mute);
  MP_CHECK_ENTRY(triggers, init_trigger_manager);
  MP_CHECK_ENTRY(triggers, sync_shortcuts);
  MP_CHECK_ENTRY(triggers, unregister_all_shortcuts);
  MP_CHECK_ENTRY(sessions, init_session_pool);
  MP_CHECK_ENTRY(sessions, is_recording_active);
  MP_CHECK_ENTRY(sessions, any_session_processing);
  MP_CHECK_ENTRY(transcription, initialize);
  MP_CHECK_ENTRY(transcription, shutdown);
  MP_CHECK_ENTRY(transcription, warm_up_local_model);
  MP_CHECK_ENTRY(output, install_update_forwarder);
  MP_CHECK_ENTRY(output, set_text_output_runtime);
  MP_CHECK_ENTRY(output, show_permissions_tab);
  MP_CHECK_ENTRY(tray, create_tray);
  MP_CHECK_ENTRY(tray, create_bubble_window);
  MP_CHECK_ENTRY(tray, set_tray_state);
  MP_CHECK_ENTRY(tray, schedule_menu_update);
  MP_CHECK_ENTRY(tray, schedule_icon_update);
  MP_CHECK_ENTRY(tray, start_transcription_status_monitor);
  MP_CHECK_ENTRY(tray, stop_queue_monitor);
  MP_CHECK_ENTRY(tray, reset_tray_state);
  MP_CHECK_ENTRY(tray, reset_bubble_position);
  MP_CHECK_ENTRY(tray, bubble_busy);
  MP_CHECK_ENTRY(telemetry, init_analytics);
  MP_CHECK_ENTRY(providers, resolve_api_key);
  MP_CHECK_ENTRY(history, install_manager);
#undef MP_CHECK_ENTRY
  return missing.take();
}

// An empty list of names is the success case; nothing is called or changed in the table.
Result<> check_entry_points(const SubsystemEntryPoints& entries) {
  const std::vector<std::string> missing = missing_entry_points(entries);
  if (missing.empty()) return {};
  return fail(runtime::not_installed_text("Entry points", missing));
}

}  // namespace murmurpad::app
