/*
 * Looks up which process owns the active window and, when it is this one, activates the topmost
 * window of another process. A failed lookup or activation is logged and answered with false, so
 * the caller carries on with the focus where it is.
 */
#include "pipeline/focus_restore.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "log/log.hpp"
#include "platform/linux/desktop/ewmh_active_window.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::pipeline {
namespace {

constexpr std::string_view kWindowUtilsTarget = "murmurpad_speech::modules::window_utils";

}  // namespace

bool restore_focus_to_previous_app() {
  // An empty CI counts as set, while a value that is not valid UTF-8 counts as unset.
  if (const char* ci = std::getenv("CI"); ci != nullptr && unicode::is_valid_utf8(ci)) {
    return false;
  }
  auto owner = platform::desktop::active_window_owner();
  if (!owner) {
    log::warn(kWindowUtilsTarget,
              "⚠️ [FOCUS-CHECK] Error getting frontmost app: " + owner.error());
    return false;
  }
  const int own_pid = static_cast<int>(getpid());
  // Another process already has the focus, so its window is left alone.
  if (owner->pid != own_pid) return false;
  log::info(kWindowUtilsTarget,
            "🎯 [FOCUS-CHECK] Murmurpad is frontmost, restoring focus to previous app");
  auto activated = platform::desktop::activate_topmost_window_of_other_process(own_pid);
  if (!activated) {
    log::warn(kWindowUtilsTarget,
              "⚠️ [FOCUS-RESTORE] Failed to get/activate second app: " + activated.error());
    return false;
  }
  // The call can succeed without activating a window; true would make the caller wait for a focus
  // change.
  if (!*activated) return false;
  const std::string name(unicode::trim(unicode::from_utf8_lossy(**activated)));
  log::info(kWindowUtilsTarget, "🔙 [FOCUS-RESTORE] Activated second-topmost app: '" + name + "'");
  return true;
}

}  // namespace murmurpad::pipeline
