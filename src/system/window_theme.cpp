#include "system/window_theme.hpp"

#include <gtk/gtk.h>

#include "system/desktop_color_scheme.hpp"

namespace murmurpad::system {
namespace {

// Whether the windows follow the desktop's preference (no theme of their own chosen).
bool& following_desktop() {
  static bool following = false;
  return following;
}

Result<> set_prefer_dark(bool dark) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return fail("no GTK settings for the default screen");
  // Setting the property restyles every widget of the process, even to the value it holds.
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  if ((current != FALSE) == dark) return {};
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  return {};
}

}  // namespace

// The windows' variant also tells the pages the desktop's preference (prefers-color-scheme), so a
// page without a theme of its own follows the desktop as it changes.
Result<> apply_window_theme(std::optional<WindowTheme> theme) {
  if (gtk_settings_get_default() == nullptr) return fail("no GTK settings for the default screen");
  watch_desktop_color_scheme([] {
    if (following_desktop()) (void)set_prefer_dark(desktop_prefers_dark());
  });
  following_desktop() = !theme.has_value();
  return set_prefer_dark(theme ? *theme == WindowTheme::Dark : desktop_prefers_dark());
}

}  // namespace murmurpad::system
