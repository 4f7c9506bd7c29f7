/*
 * Checks a table of start-up callbacks for empty entries and turns the gaps into one error, so
 * that a caller learns of them all at once.
 */
#include "app/startup/startup_seams.hpp"

#include "runtime/missing_names.hpp"

namespace murmurpad::app {

std::vector<std::string> missing_seams(const StartupSeams& seams) {
  runtime::MissingNames missing;
// The macro builds the reported name and the member access from the same two words, so they cannot
// drift apart. A new seam needs its own line here to be checked.
#define MP_CHECK_SEAM(group, name) missing.check(#group "." #name, seams.group.name)
  MP_CHECK_SEAM(audio, start_device_monitor);
  MP_CHECK_SEAM(sessions, init_session_pool);
  MP_CHECK_SEAM(sessions, is_recording_active);
  MP_CHECK_SEAM(sessions, any_session_processing);
  MP_CHECK_SEAM(transcription, shutdown);
  MP_CHECK_SEAM(output, show_permissions_tab);
  MP_CHECK_SEAM(tray, schedule_menu_update);
  MP_CHECK_SEAM(tray, schedule_icon_update);
  MP_CHECK_SEAM(history, install_manager);
#undef MP_CHECK_SEAM
  return missing.take();
}

Result<> check_startup_seams(const StartupSeams& seams) {
  const std::vector<std::string> missing = missing_seams(seams);
  if (missing.empty()) return {};
  return fail(runtime::not_installed_text("Entry points", missing));
}

}  // namespace murmurpad::app
