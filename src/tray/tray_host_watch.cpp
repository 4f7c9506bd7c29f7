/*
 * Follows the owner of one well-known name on the session bus and turns its coming and going into
 * the missing flag, bringing the main window forward when the name has no owner.
 */
#include "tray/tray_host_watch.hpp"

#include <gio/gio.h>

#include <string_view>

#include "host/window_activation.hpp"
#include "log/log.hpp"
#include "tray/tray_host_status.hpp"

namespace murmurpad::tray {
namespace {

constexpr std::string_view kTarget = "murmurpad_speech::modules::tray";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

void on_host_appeared(GDBusConnection* /*bus*/, const gchar* /*name*/, const gchar* /*owner*/,
                      gpointer /*unused*/) {
  log::info(kTarget, "✅ Tray host (StatusNotifierWatcher) found on the session bus");
  set_tray_host_missing(false);
}

void on_host_vanished(GDBusConnection* /*bus*/, const gchar* /*name*/, gpointer /*unused*/) {
  log::warn(kTarget,
            "⚠️ No tray host (StatusNotifierWatcher) on the session bus: the tray icon cannot "
            "show. Showing the main window; Murmurpad stays reachable from its launcher and "
            "through its shortcut");
  // The flag changes before the window comes up, so a page that asks while it is being shown
  // already reads true.
  set_tray_host_missing(true);
  host::set_activation_policy_regular();
  if (Result<> shown = host::show_and_focus_window("main"); !shown) {
    log::warn(kTarget, "⚠️ Failed to show the main window: " + shown.error());
  }
}

}  // namespace

void watch_tray_host() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  // GLib calls one of the two handlers after the watch starts, even if nothing changes, so the
  // flag gets its first real value here. The returned id is dropped: nothing ends the watch.
  g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                   on_host_appeared, on_host_vanished, nullptr, nullptr);
}

}  // namespace murmurpad::tray
