/*
 * Answers the pages' requests for the application's name, version and identifier with texts fixed
 * at registration.
 */
#include <array>
#include <string>

#include "commands/command_answer.hpp"
#include "host/plugin_entries.hpp"
#include "plugins/builtins.hpp"

namespace murmurpad::plugins {
namespace {

// The closure owns its copy of the text, so a later call never goes back to the context. The text
// is encoded anew on each call, and the arguments are ignored.
host::PluginBody text_body(std::string text) {
  return [text = std::move(text)](const commands::CommandArgs&) {
    return commands::string_to_json_response(text);
  };
}

}  // namespace

void register_app_plugin(const frontend::GeneratedContext& context) {
  using enum host::PluginExecution;
  const std::array entries = {
      host::PluginEntry{"plugin:app|name", "", kInline, text_body(context.package.name)},
      host::PluginEntry{"plugin:app|version", "", kInline,
                        text_body(context.package.version.to_string())},
      host::PluginEntry{"plugin:app|identifier", "", kInline, text_body(context.config.identifier)},
  };
  host::register_plugin_entries(entries);
}

}  // namespace murmurpad::plugins
