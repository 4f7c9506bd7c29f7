/*
 * Keeps the one process-wide set of services behind the configuration commands.
 * register_config_commands first moves the services into a static slot and then registers the
 * command groups, so a body that runs afterwards finds config_services() filled. The slot is
 * written once and read without a lock, so registration has to be finished before commands run on
 * other threads.
 */
#include "config/config_services.hpp"

#include <memory>
#include <mutex>

#include "autostart/launch_at_login.hpp"
#include "config/command_groups.hpp"
#include "runtime/panic.hpp"

namespace murmurpad::config {
namespace {

std::unique_ptr<const ConfigServices>& services_slot() {
  static std::unique_ptr<const ConfigServices> slot;
  return slot;
}

}  // namespace

void register_config_commands(ConfigServices services) {
  static std::once_flag once;
  bool first = false;
  // On a second call the lambda is skipped, first stays false and the panic follows, before any
  // group is registered again.
  std::call_once(once, [&] {
    services_slot() = std::make_unique<const ConfigServices>(std::move(services));
    first = true;
  });
  if (!first) panic("configuration commands registered twice");
  register_provider_commands();
  register_language_option_commands();
  register_api_key_commands();
  register_key_test_commands();
  register_onboarding_commands();
  register_local_model_commands();
  register_language_commands();
  register_word_list_commands();
  register_boolean_setting_commands();
  register_autostart_commands();
  register_polishing_reader_commands();
  register_polishing_settings_commands();
  register_polishing_list_commands();
  register_polishing_provider_commands();
  register_model_list_commands();
  register_endpoint_test_commands();
  register_prompt_test_commands();
}

const ConfigServices& config_services() {
  const std::unique_ptr<const ConfigServices>& slot = services_slot();
  // The references handed out stay valid because the slot is not refilled.
  if (!slot) panic("configuration services used before registration");
  return *slot;
}

log::SpanRef command_span(std::string_view command) {
  return log::make_span(log::Level::info, std::string(kConfigCommandsTarget), std::string(command));
}

LaunchAtLogin desktop_launch_at_login() {
  return LaunchAtLogin{.is_enabled = autostart::launch_at_login_enabled,
                       .enable = autostart::enable_launch_at_login,
                       .disable = autostart::disable_launch_at_login};
}

}  // namespace murmurpad::config
