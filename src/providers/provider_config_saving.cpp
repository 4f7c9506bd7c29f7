#include "providers/provider_config_saving.hpp"

#include "core/provider_files.hpp"
#include "core/settings_text.hpp"
#include "log/log.hpp"

namespace murmurpad::providers {

namespace {

Result<> save_setting_if_present(const core::ProviderManager& manager,
                                 std::string_view provider_id, const core::ProviderConfig& config,
                                 std::string_view setting_name) {
  const auto found = config.settings.find(std::string(setting_name));
  if (found == config.settings.end()) return {};
  return save_provider_setting(manager, provider_id, setting_name, found->second);
}

}  // namespace

Result<> save_provider_setting(const core::ProviderManager&, std::string_view provider_id,
                               std::string_view setting_name, std::string_view value) {
  auto path = core::get_provider_setting_file_path(provider_id, setting_name);
  if (!path) return fail(std::move(path.error()));
  return core::write_settings_file(*path, value, std::string(setting_name) + " file");
}

Result<> save_provider_config(core::ProviderManager& manager, std::string_view provider_id,
                              const core::ProviderConfig& config) {
  manager.configs().insert(std::string(provider_id), config);
  if (!manager.has_app_handle()) return {};
  if (config.api_key) {
    if (auto saved = core::save_provider_api_key_file(provider_id, *config.api_key); !saved) {
      return saved;
    }
  }
  const std::string id(provider_id);
  log::info(core::kProviderManagerLogTarget,
            "🔧 Switching model for provider '" + id + "' to: " + config.model);
  if (auto saved = save_provider_setting(manager, provider_id, "model", config.model); !saved) {
    return saved;
  }
  log::info(core::kProviderManagerLogTarget,
            "✅ Model switched successfully for '" + id + "': " + config.model);
  for (std::string_view setting : {"language", "vocabulary"}) {
    if (auto saved = save_setting_if_present(manager, provider_id, config, setting); !saved) {
      return saved;
    }
  }
  if (provider_id == "qwen") {
    for (std::string_view setting : {"base_url", "region"}) {
      if (auto saved = save_setting_if_present(manager, provider_id, config, setting); !saved) {
        return saved;
      }
    }
  }
  return {};
}

}  // namespace murmurpad::providers
