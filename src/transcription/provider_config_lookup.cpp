/*
 * Assembles a provider's configuration from its separately stored parts and caches the result in
 * the manager. A cache hit returns at once; a miss needs the app handle and a known descriptor,
 * then reads key, model and settings in turn. Log spans are nested along the way, from the lookup
 * through the load to single settings.
 */
#include "transcription/provider_config_lookup.hpp"

#include "core/provider_files.hpp"
#include "log/log.hpp"

namespace murmurpad::transcription {
namespace {

// The provider manager's span of one step; null when its info lines are filtered out.
log::SpanRef provider_span(std::string name, std::string_view provider_id,
                           const log::SpanRef& parent) {
  if (!log::enabled(log::Level::info, core::kProviderManagerLogTarget)) return nullptr;
  return log::make_span(log::Level::info, std::string(core::kProviderManagerLogTarget),
                        std::move(name), {{"provider_id", std::string(provider_id)}}, parent);
}

// A value that cannot be read leaves its entry absent rather than empty, so the load carries on
// without it.
void read_setting_into(core::ProviderConfig& config, std::string_view setting,
                       const log::SpanRef& span) {
  Result<std::string> value = core::load_provider_setting(config.provider_id, setting, span);
  if (value) config.settings[std::string(setting)] = std::move(*value);
}

}  // namespace

Result<core::ProviderConfig> get_provider_config(core::ProviderManager& manager,
                                                 std::string_view provider_id) {
  const log::SpanRef span = provider_span("get_provider_config", provider_id, nullptr);
  // Checked before the app handle, so a cached provider is served even by a manager without one.
  if (std::optional<core::ProviderConfig> cached = manager.configs().find(provider_id)) {
    return std::move(*cached);
  }
  const log::SpanRef load = provider_span("load_provider_config", provider_id, span);
  if (!manager.has_app_handle()) return fail("App handle not initialized");
  auto descriptor = manager.registry().lookup_provider_descriptor(provider_id);
  if (!descriptor) return fail("Unknown provider: " + std::string(provider_id));

  core::ProviderConfig config;
  config.provider_id = std::string(provider_id);
  if (Result<std::string> key = core::read_provider_api_key(provider_id, load)) {
    config.api_key = std::move(*key);
  }
  Result<std::string> model = core::load_provider_model(provider_id, load);
  // An unreadable model falls back to the descriptor's default.
  config.model = model ? std::move(*model) : std::string(descriptor->default_model());
  read_setting_into(config, "language", provider_span("load_provider_language", provider_id, load));
  read_setting_into(config, "vocabulary",
                    provider_span("load_provider_vocabulary", provider_id, load));
  if (provider_id == "qwen") {
    read_setting_into(config, "base_url", load);
    read_setting_into(config, "region", load);
  }
  // Reached only after both checks above, so those failures are not cached and the next call tries
  // again. A configuration without a key is cached like any other.
  manager.configs().insert(config.provider_id, config);
  return config;
}

Result<core::ProviderConfig> get_provider_config(std::string_view provider_id) {
  return get_provider_config(*core::global_provider_manager(), provider_id);
}

}  // namespace murmurpad::transcription
