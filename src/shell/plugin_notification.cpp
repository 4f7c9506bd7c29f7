/*
 * Shows desktop notifications through libnotify and offers them to the pages as plug-in commands.
 * The notify command reads its options and goes through show_system_notification, not straight to
 * the libnotify function below. The permission commands contact no server and give fixed answers.
 */
#include "shell/plugin_notification.hpp"

#include <libnotify/notify.h>

#include <array>
#include <mutex>
#include <nlohmann/json.hpp>

#include "commands/command_answer.hpp"
#include "shell/desktop.hpp"
#include "shell/plugin_entries.hpp"

namespace murmurpad::shell {
namespace {

// notify_init is tried once per process. call_once also covers concurrent first calls, and a
// failure is remembered: later notifications then fail without another attempt.
bool ensure_initialised() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = notify_init("Murmurpad") != FALSE; });
  return ok;
}

// A missing key and a value of another type, such as a title of 5, both give an empty text instead
// of an exception.
std::string text_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

commands::CommandAnswer notify(const commands::CommandArgs& args) {
  const nlohmann::json options = args.get<nlohmann::json>("options");
  if (!options.is_object()) return commands::error_answer("invalid notification options");
  return commands::to_answer(
      show_system_notification(text_member(options, "title"), text_member(options, "body")));
}

}  // namespace

Result<> show_libnotify_notification(const std::string& title, const std::string& body) {
  if (!ensure_initialised()) return fail("Failed to show notification: no notification service");
  NotifyNotification* notification = notify_notification_new(title.c_str(), body.c_str(), nullptr);
  GError* error = nullptr;
  const bool shown = notify_notification_show(notification, &error) != FALSE;
  // The notification is released on both paths before the outcome is looked at; error is a
  // separate object and stays valid until it is freed below.
  g_object_unref(notification);
  if (shown) return {};
  std::string cause = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return fail("Failed to show notification: " + cause);
}

void register_notification_plugin() {
  using enum PluginExecution;
  // Only notify is kBlocking, since showing a notification can wait for the server; the fixed
  // answers run inline.
  const std::array entries = {
      PluginEntry{"plugin:notification|is_permission_granted", "", kInline,
                  [](const commands::CommandArgs&) { return commands::bool_answer(true); }},
      PluginEntry{"plugin:notification|request_permission", "", kInline,
                  [](const commands::CommandArgs&) {
                    return commands::string_to_json_response("granted");
                  }},
      PluginEntry{"plugin:notification|permission_state", "", kInline,
                  [](const commands::CommandArgs&) {
                    return commands::string_to_json_response("granted");
                  }},
      PluginEntry{"plugin:notification|notify", "options: NotificationOptions", kBlocking, &notify},
  };
  register_plugin_entries(entries);
}

}  // namespace murmurpad::shell
