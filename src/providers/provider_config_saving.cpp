/*
 * Makes a provider configuration current by replacing the manager's in-memory entry and then
 * writing its values to one file each. save_provider_config sets the order and sends each setting
 * through save_provider_setting, while the API key goes through its own writer in core. Every
 * write returns a Result, and the first failure is handed back unchanged. Files written before
 * that failure stay on disk; nothing is rolled back.
 */
#include "providers/provider_config_saving.hpp"

#include "core/provider_files.hpp"
#include "core/settings_text.hpp"
#include "log/log.hpp"

namespace murmurpad::providers {

namespace {

// The model switch's log lines carry the save_provider_config and save_provider_model spans.
log::SpanRef operation_span(std::string name, std::vector<log::Field> fields,
                            const log::SpanRef& parent = nullptr) {
  return log::make_span(log::Level::info, std::string(core::kProviderManagerLogTarget),
                        std::move(name), std::move(fields), parent);
}

// A setting missing from the map counts as success and leaves a file from an earlier save as it
// was. A setting that is present but empty is still passed on for writing.
Result<> save_setting_if_present(const core::ProviderManager& manager, std::string_view provider_id,
                                 const core::ProviderConfig& config,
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
  const std::string id(provider_id);
  const auto span = operation_span("save_provider_config", {{"provider_id", id}});
  manager.configs().insert(id, config);
  // Without an application handle the call still reports success, because the in-memory entry has
  // already been replaced.
  if (!manager.has_app_handle()) return {};
  // A configuration without a key leaves an existing key file untouched.
  if (config.api_key) {
    if (auto saved = core::save_provider_api_key_file(provider_id, *config.api_key); !saved) {
      return saved;
    }
  }
  const auto model_span =
      operation_span("save_provider_model", {{"provider_id", id}, {"model", config.model}}, span);
  log::info(core::kProviderManagerLogTarget,
            "🔧 Switching model for provider '" + id + "' to: " + config.model, {}, model_span);
  if (auto saved = save_provider_setting(manager, provider_id, "model", config.model); !saved) {
    return saved;
  }
  log::info(core::kProviderManagerLogTarget,
            "✅ Model switched successfully for '" + id + "': " + config.model, {}, model_span);
  for (std::string_view setting : {"language", "vocabulary"}) {
    if (auto saved = save_setting_if_present(manager, provider_id, config, setting); !saved) {
      return saved;
    }
  }
  // For other providers, entries under these two names stay in memory and are not written.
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
