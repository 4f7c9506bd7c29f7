/*
 * Shows desktop notifications through libnotify and turns the three media key actions into
 * commands for send_to_media_player, whose result goes back unchanged. A notification runs under
 * one process-wide lock from the first use of libnotify to the last. Its text is made valid UTF-8
 * first and escaped second, and only the message is escaped, after asking the server what it
 * supports.
 */
#include "platform/linux/desktop/desktop_system_actions.hpp"

#include <libnotify/notify.h>

#include <mutex>
#include <string>

#include "platform/linux/desktop/mpris_player.hpp"

namespace murmurpad::platform::desktop {
namespace {

// libnotify keeps process-wide state; one notification at a time.
std::mutex notify_mutex;

// Invalid bytes become the Unicode replacement character, so text from any source can be handed to
// GLib. GLib allocates the result, which is copied before it is freed.
std::string valid_utf8(const std::string& text) {
  gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// An empty list, which is also what a failed query gives, counts as no markup, and the message
// then goes out unescaped.
bool server_reads_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* it = caps; it != nullptr; it = it->next) {
    if (g_strcmp0(static_cast<const char*>(it->data), "body-markup") == 0) markup = true;
  }
  // The caller owns both the list and its strings, so both are freed here.
  g_list_free_full(caps, g_free);
  return markup;
}

}  // namespace

Result<> DesktopSystemActions::music_play_pause() {
  return send_to_media_player("PlayPause");
}

Result<> DesktopSystemActions::music_next_track() {
  return send_to_media_player("Next");
}

Result<> DesktopSystemActions::music_previous_track() {
  return send_to_media_player("Previous");
}

Result<> DesktopSystemActions::show_notification(std::string title, std::string body) {
  std::lock_guard lock(notify_mutex);
  // Initialised on first use and kept for later calls; the lock above keeps two threads from
  // initialising at once.
  if (!notify_is_initted() && !notify_init("Murmurpad")) {
    return fail("Failed to show notification: cannot reach the notification service");
  }
  std::string message = valid_utf8(body);
  // A server that reads the message as markup would take "<" and "&" for tags.
  if (server_reads_markup()) {
    // Needs the valid UTF-8 made above. For example, "a < b & c" becomes "a &lt; b &amp; c", which
    // the server shows as the original text.
    gchar* escaped = g_markup_escape_text(message.c_str(), static_cast<gssize>(message.size()));
    message = escaped;
    g_free(escaped);
  }
  NotifyNotification* notification =
      notify_notification_new(valid_utf8(title).c_str(), message.c_str(), nullptr);
  GError* error = nullptr;
  const bool shown = notify_notification_show(notification, &error) != FALSE;
  g_object_unref(notification);
  if (!shown) {
    // The cause is copied out before the GError that owns it is freed.
    std::string cause = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return fail("Failed to show notification: " + cause);
  }
  return {};
}

std::unique_ptr<PlatformSystemActions> create_desktop_system_actions() {
  return std::make_unique<DesktopSystemActions>();
}

}  // namespace murmurpad::platform::desktop
