/*
 * Registers the four updater plug-in commands with one shared handler, which answers with the
 * platform-not-supported error. A call ends there, without reaching any update check or download.
 */
#include "updater/updater_plugin.hpp"

#include <array>

#include "commands/command_answer.hpp"
#include "host/plugin_entries.hpp"
#include "platform/fallback/fallback_factories.hpp"

namespace murmurpad::updater {
namespace {

// The parameter stays unnamed because the answer does not depend on it, which lets one function
// serve commands with different arguments.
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

}  // namespace murmurpad::updater
