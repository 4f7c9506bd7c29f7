#include "transcription/provider_config_lookup.hpp"

#include "core/provider_files.hpp"

namespace murmurpad::transcription {
namespace {

void read_setting_into(core::ProviderConfig& config, std::string_view setting) {
  Result<std::string> value = core::load_provider_setting(config.provider_id, setting);
  if (value) config.settings[std::string(setting)] = std::move(*value);
}

}  // namespace

Result<core::ProviderConfig> get_provider_config(core::ProviderManager& manager,
                                                 std::string_view provider_id) {
  if (std::optional<core::ProviderConfig> cached = manager.configs().find(provider_id)) {
    return std::move(*cached);
  }
  if (!manager.has_app_handle()) return fail("App handle not initialized");
  auto descriptor = manager.registry().lookup_provider_descriptor(provider_id);
  if (!descriptor) return fail("Unknown provider: " + std::string(provider_id));

  core::ProviderConfig config;
  config.provider_id = std::string(provider_id);
  if (Result<std::string> key = core::read_provider_api_key(provider_id)) {
    config.api_key = std::move(*key);
  }
  Result<std::string> model = core::load_provider_model(provider_id);
  config.model = model ? std::move(*model) : std::string(descriptor->default_model());
  read_setting_into(config, "language");
  read_setting_into(config, "vocabulary");
  if (provider_id == "qwen") {
    read_setting_into(config, "base_url");
    read_setting_into(config, "region");
  }
  manager.configs().insert(config.provider_id, config);
  return config;
}

Result<core::ProviderConfig> get_provider_config(std::string_view provider_id) {
  return get_provider_config(*core::global_provider_manager(), provider_id);
}

}  // namespace murmurpad::transcription
