/*
 * Answers requests for the application's name, version and identifier with texts fixed at
 * registration.
 */
#include <array>
#include <string>

#include "commands/command_answer.hpp"
#include "shell/plugin_builtins.hpp"
#include "shell/plugin_entries.hpp"

namespace murmurpad::shell {
namespace {

PluginBody text_body(std::string text) {
  // The handler owns its text. It is called after registration, when a reference into the context
  // might no longer be valid.
  return [text = std::move(text)](const commands::CommandArgs&) {
    return commands::string_to_json_response(text);
  };
}

}  // namespace

void register_app_plugin(const frontend::GeneratedContext& context) {
  using enum PluginExecution;
  const std::array entries = {
      PluginEntry{"plugin:app|name", "", kInline, text_body(context.package.name)},
      PluginEntry{"plugin:app|version", "", kInline,
                  text_body(context.package.version.to_string())},
      PluginEntry{"plugin:app|identifier", "", kInline, text_body(context.config.identifier)},
  };
  register_plugin_entries(entries);
}

}  // namespace murmurpad::shell
