#include "system/window_theme.hpp"

#include <gtk/gtk.h>

namespace murmurpad::system {

// The desktop's own preference, taken before our first change so that None can restore it.
Result<> apply_window_theme(std::optional<WindowTheme> theme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return fail("no GTK settings for the default screen");
  static const gboolean desktop_prefers_dark = [settings] {
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark;
  }();
  const gboolean dark = theme ? (*theme == WindowTheme::Dark) : desktop_prefers_dark;
  // Setting the property restyles every widget of the process, even to the value it holds.
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  if ((current != FALSE) == (dark != FALSE)) return {};
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
  return {};
}

}  // namespace murmurpad::system
