/*
 * Serves the pages' notification commands from one table handed to the host at registration. The
 * three permission entries answer with constants and run inline; notify is registered as blocking
 * because it calls the desktop, and it turns the host's result into the command's answer.
 */
#include "plugins/notification.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "commands/command_answer.hpp"
#include "host/desktop.hpp"
#include "host/plugin_entries.hpp"

namespace murmurpad::plugins {
namespace {

// A missing key and a value that is not a string both give "", so {"title": 5} passes an empty
// title on instead of failing the command.
std::string text_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

commands::CommandAnswer notify(const commands::CommandArgs& args) {
  const nlohmann::json options = args.get<nlohmann::json>("options");
  // find() on a JSON value that is not an object gives end(), so without this check an array or
  // null would go out as a notification with empty title and body.
  if (!options.is_object()) return commands::error_answer("invalid notification options");
  return commands::to_answer(
      host::show_system_notification(text_member(options, "title"), text_member(options, "body")));
}

}  // namespace

void register_notification_plugin() {
  using enum host::PluginExecution;
  const std::array entries = {
      host::PluginEntry{"plugin:notification|is_permission_granted", "", kInline,
                        [](const commands::CommandArgs&) { return commands::bool_answer(true); }},
      host::PluginEntry{"plugin:notification|request_permission", "", kInline,
                        [](const commands::CommandArgs&) {
                          return commands::string_to_json_response("granted");
                        }},
      host::PluginEntry{"plugin:notification|permission_state", "", kInline,
                        [](const commands::CommandArgs&) {
                          return commands::string_to_json_response("granted");
                        }},
      host::PluginEntry{"plugin:notification|notify", "options: NotificationOptions", kBlocking,
                        &notify},
  };
  host::register_plugin_entries(entries);
}

}  // namespace murmurpad::plugins
