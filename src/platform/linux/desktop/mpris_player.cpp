/*
 * Sends one playback command over D-Bus, blocking the calling thread. send_to_media_player lists
 * the names on the bus, asks the players in name order until one says it is playing, and calls the
 * method on the chosen one. Each method call has its own limit of 2 s, so the whole may take
 * longer than that.
 */
#include "platform/linux/desktop/mpris_player.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <string>
#include <vector>

namespace murmurpad::platform::desktop {
namespace {

constexpr const char* kPlayerPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPlayerPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr int kTimeoutMs = 2000;

// Takes over the error: the message is copied before the error is freed, so the caller must not
// use it afterwards. Null is accepted.
std::unexpected<std::string> bus_failure(GError* error) {
  std::string cause = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return fail("Failed to control media player: " + cause);
}

// An empty result means either a failure or no player, so the caller has to look at `error` before
// it looks at the names.
std::vector<std::string> player_names(GDBusConnection* bus, GError** error) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
      nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, error);
  std::vector<std::string> names;
  if (reply == nullptr) return names;
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(reply, "(as)", &iter);
  // With "&s" the name is borrowed from the reply, hence the copy into the vector before the reply
  // is released.
  while (g_variant_iter_loop(iter, "&s", &name)) {
    if (g_str_has_prefix(name, kPlayerPrefix)) names.emplace_back(name);
  }
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  // Sorting makes the choice independent of the order in which the bus lists its names.
  std::ranges::sort(names);
  return names;
}

// A failed or timed-out query counts as not playing, so a player that does not answer cannot end
// the search.
bool is_playing(GDBusConnection* bus, const std::string& player) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, player.c_str(), kPlayerPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kPlayerInterface, "PlaybackStatus"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return false;
  GVariant* status = nullptr;
  g_variant_get(reply, "(v)", &status);
  // The type is checked first because g_variant_get_string may only be used on a string value.
  const bool playing = g_variant_is_of_type(status, G_VARIANT_TYPE_STRING) &&
                       g_strcmp0(g_variant_get_string(status, nullptr), "Playing") == 0;
  g_variant_unref(status);
  g_variant_unref(reply);
  return playing;
}

}  // namespace

Result<> send_to_media_player(std::string_view method) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return bus_failure(error);
  std::vector<std::string> players = player_names(bus, &error);
  if (error != nullptr) {
    g_object_unref(bus);
    return bus_failure(error);
  }
  if (players.empty()) {
    g_object_unref(bus);
    return fail("No media player found");
  }
  // The search stops at the first playing player, so those after it are not queried.
  auto chosen = std::ranges::find_if(players, [&](const auto& p) { return is_playing(bus, p); });
  const std::string& player = chosen != players.end() ? *chosen : players.front();
  const std::string name(method);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, player.c_str(), kPlayerPath, kPlayerInterface, name.c_str(), nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) return bus_failure(error);
  g_variant_unref(reply);
  return {};
}

}  // namespace murmurpad::platform::desktop
