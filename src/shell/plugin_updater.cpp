// The updater plug-in. Signed update packages are not offered on this platform yet, so every
// operation answers "Platform not supported"; the pages then fall back to their release-manifest
// check and a download link.
#include <array>

#include "commands/command_answer.hpp"
#include "host/plugin_entries.hpp"
#include "platform/fallback/fallback_factories.hpp"
#include "shell/plugin_builtins.hpp"

namespace murmurpad::shell {
namespace {

commands::CommandAnswer not_supported(const commands::CommandArgs&) {
  return commands::error_answer(std::string(platform::kPlatformNotSupported));
}

}  // namespace

void register_updater_plugin() {
  using enum host::PluginExecution;
  // No signature: the arguments (options, progress channel, resource id) are not read.
  const std::array entries = {
      host::PluginEntry{"plugin:updater|check", "", kInline, &not_supported},
      host::PluginEntry{"plugin:updater|download", "", kInline, &not_supported},
      host::PluginEntry{"plugin:updater|download_and_install", "", kInline, &not_supported},
      host::PluginEntry{"plugin:updater|install", "", kInline, &not_supported},
  };
  host::register_plugin_entries(entries);
}

}  // namespace murmurpad::shell
