/*
 * Tracks whether the desktop prefers dark, combining the settings portal's answer with GTK's own
 * settings as the fallback. One process-wide state holds the portal's last answer, the callback
 * and the session bus. The subscribed signal and the single asynchronous read both end in the same
 * update step, which calls back only when the combined preference flips. GTK's settings are
 * sampled once, so the watch has to start before the application changes its own theme.
 */
#include "system/desktop_color_scheme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace murmurpad::system {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr std::string_view kAppearance = "org.freedesktop.appearance";
constexpr std::string_view kColorScheme = "color-scheme";

struct Watch {
  std::function<void()> on_change;
  // The portal's answer: dark or light, none while it says nothing or is not there.
  std::optional<bool> portal_dark;
  // Also marks the watch as started: non-null means that later calls return at once.
  GDBusConnection* bus = nullptr;
};

// Allocated once and never freed, so callbacks that arrive during shutdown still find a live
// state.
Watch& watch() {
  static Watch* const state = new Watch();
  return *state;
}

// GTK's preference as the desktop set it, read before the windows' theme first changes it.
bool gtk_prefers_dark() {
  static const bool dark = [] {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return false;
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &theme, nullptr);
    std::string name = theme != nullptr ? theme : "";
    g_free(theme);
    // Lower-casing makes the suffix tests ignore case: a theme named "Example-Dark" counts as
    // dark.
    for (char& c : name) c = static_cast<char>(g_ascii_tolower(c));
    return prefer_dark != FALSE || name.ends_with("-dark") || name.ends_with(":dark");
  }();
  return dark;
}

// The color-scheme value inside however many variants wrap it.
std::optional<bool> scheme_of(GVariant* value) {
  // The extra reference lets the loop release each layer alike while the caller keeps its own
  // reference to the value.
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  std::optional<bool> dark;
  // Another type, or a number other than 1 and 2, leaves the result empty, which hands the
  // decision back to GTK's settings.
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    const guint32 scheme = g_variant_get_uint32(inner);
    if (scheme == 1) dark = true;
    if (scheme == 2) dark = false;
  }
  g_variant_unref(inner);
  return dark;
}

// Compares the combined preference before and after, not the portal's raw answer. With GTK dark
// and no answer yet, an answer of dark changes nothing and stays silent, while an answer of light
// runs the callback.
void take(std::optional<bool> dark) {
  Watch& state = watch();
  const bool before = desktop_prefers_dark();
  state.portal_dark = dark;
  if (desktop_prefers_dark() != before && state.on_change) state.on_change();
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer) {
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // The "&s" strings are borrowed from the parameters and must not be freed. The "v" value is a
  // new reference, released below even when the setting is a different one.
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (name_space == kAppearance && key == kColorScheme) take(scheme_of(value));
  g_variant_unref(value);
}

void on_read(GObject* source, GAsyncResult* result, gpointer) {
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  // A failed read, for example with no portal running, leaves the stored answer as it is.
  if (answer == nullptr) return;
  GVariant* value = g_variant_get_child_value(answer, 0);
  take(scheme_of(value));
  g_variant_unref(value);
  g_variant_unref(answer);
}

}  // namespace

void watch_desktop_color_scheme(std::function<void()> on_change) {
  Watch& state = watch();
  // Only a call that got a bus blocks later ones. After a failed connection the next call stores
  // its own callback and tries again.
  if (state.bus != nullptr) return;
  // Called for its side effect: it fixes the cached GTK value now, before the windows' theme can
  // alter the setting.
  gtk_prefers_dark();
  state.on_change = std::move(on_change);
  state.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (state.bus == nullptr) return;
  // Heard before the first read, so a change in between is not lost; the signals and the answer
  // arrive on the main thread, whose context this is.
  g_dbus_connection_signal_subscribe(state.bus, kPortal, kSettings, "SettingChanged", kPortalPath,
                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr,
                                     nullptr);
  // Asynchronous, so startup does not wait for the portal; the call gives up after 5000
  // milliseconds and does not launch the service. The "s" arguments need terminated strings, which
  // data() gives here because both views cover whole literals.
  g_dbus_connection_call(state.bus, kPortal, kPortalPath, kSettings, "Read",
                         g_variant_new("(ss)", kAppearance.data(), kColorScheme.data()), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, on_read, nullptr);
}

bool desktop_prefers_dark() {
  return watch().portal_dark.value_or(gtk_prefers_dark());
}

}  // namespace murmurpad::system
