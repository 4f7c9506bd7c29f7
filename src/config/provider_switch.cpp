/*
 * Switches the provider as one ordered sequence over three holders of the choice: the provider
 * manager, the shared state slots and the settings file. Each fallible step returns at once on
 * failure, so later holders and listeners are reached only after the earlier steps succeeded. The
 * tray, the main window and the local warm-up come last and cannot fail the switch. The warm-up
 * runs as a detached task that reports its outcome only to the log.
 */
#include "config/provider_switch.hpp"

#include <nlohmann/json.hpp>

#include "commands/front_end_events.hpp"
#include "config/config_services.hpp"
#include "core/api_provider.hpp"
#include "core/app_state.hpp"
#include "core/provider_files.hpp"
#include "core/provider_manager.hpp"
#include "core/settings_text.hpp"
#include "core/text_setting.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "unicode/text.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;

// The tag is taken by value so that it lives in the coroutine frame; the task runs on after its
// caller has returned.
asio::awaitable<void> preload_local_runtime(std::string tag) {
  log::info(kConfigCommandsTarget,
            "🤖 [" + tag + "] Preloading local transcription model runtime in background");
  const ConfigServices& services = config_services();
  Result<> warmed;
  if (services.warm_up_local_model) warmed = co_await services.warm_up_local_model();
  if (warmed) {
    log::info(kConfigCommandsTarget,
              "✅ [" + tag + "] Local transcription model runtime preloaded successfully");
  } else {
    log::warn(kConfigCommandsTarget,
              "⚠️ [" + tag + "] Failed to preload local transcription model: " + warmed.error());
  }
}

Result<> write_api_provider_file(std::string_view provider_id) {
  Result<std::filesystem::path> path = core::settings_file_path("api_provider.txt");
  if (!path) return fail(path.error());
  return core::write_settings_file(*path, provider_id, "API provider");
}

}  // namespace

void spawn_local_runtime_preload(std::string tag) {
  runtime::spawn_detached(runtime::global().executor(), preload_local_runtime(std::move(tag)));
}

Result<> switch_transcription_provider(const std::string& provider,
                                       std::optional<bool> skip_local_prepare,
                                       const log::SpanRef& span) {
  const ConfigServices& services = config_services();
  log::info(kConfigCommandsTarget, "🔄 Switching transcription provider to: " + provider, {}, span);
  const bool skip = skip_local_prepare.value_or(false);
  const std::shared_ptr<core::ProviderManager> manager = core::global_provider_manager();
  log::info(kConfigCommandsTarget, "  Previous provider: " + manager->get_current_provider(), {},
            span);
  // Runs before the id is checked, so a rejected provider has cleared the cache too.
  manager->invalidate_all_cache();
  if (Result<> set = manager->set_current_provider(provider, span); !set) return set;
  log::info(kConfigCommandsTarget, "✅ Provider switched successfully to: " + provider, {}, span);
  core::set_state_api_key(services.state, provider);

  // The registry accepted the id, so it parses.
  const core::ApiProvider parsed = core::parse_api_provider(provider).value_or(core::ApiProvider::Groq);
  // A failed write returns before current_provider, the tray and the window are touched, while the
  // manager and api_provider_id already hold the new provider.
  if (Result<> written = write_api_provider_file(core::api_provider_id(parsed)); !written) {
    return written;
  }
  services.state.current_provider->set(parsed);
  if (services.schedule_tray_menu_update) {
    // Without an is_recording_active hook the tray is told that no recording runs.
    services.schedule_tray_menu_update(services.is_recording_active && services.is_recording_active(),
                                       false);
  }
  if (services.main_window_exists && services.main_window_exists()) {
    commands::emit_event("provider-changed",
                         nlohmann::ordered_json{{"provider", provider}, {"skipLocalPrepare", skip}});
  }
  // Started last and not awaited, so the switch answers without waiting for the model.
  if (unicode::ascii_iequals(provider, "local")) spawn_local_runtime_preload("PROVIDER_SWITCH");
  log::info(kConfigCommandsTarget, "Provider '" + provider + "' saved successfully", {}, span);
  return {};
}

}  // namespace murmurpad::config
