/*
 * Finds, caches and stores the base URL that goes with a Qwen key. Reading tries several places in
 * turn and stops at the first that has a value; the later sources also fill the AppState cache so
 * that the next read is short. Saving updates the cache and file first, then builds a full Qwen
 * configuration and passes it to save_provider_config, and last copies it into AppState. The
 * cache, configuration map and provider registry in AppState may each be absent, and every use
 * checks for that.
 */
#include "providers/qwen_base_url.hpp"

#include "core/app_state_access.hpp"
#include "core/provider_files.hpp"
#include "core/settings_text.hpp"
#include "log/log.hpp"
#include "providers/log_targets.hpp"
#include "providers/provider_config_saving.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

namespace {

std::optional<std::string> configured_base_url(const core::ProviderConfig& config) {
  const auto found = config.settings.find("base_url");
  if (found == config.settings.end()) return std::nullopt;
  return found->second;
}

Result<> persist_base_url(const std::string& base_url) {
  if (base_url.empty()) return fail(std::string("Qwen base URL cannot be empty"));
  auto path = core::get_provider_setting_file_path("qwen", "base_url");
  if (!path) return fail(std::move(path.error()));
  return core::write_settings_file(*path, base_url, "Qwen base URL");
}

}  // namespace

std::optional<std::string> get_qwen_base_url(const core::AppState& state) {
  if (state.qwen_base_url) {
    if (auto cached = state.qwen_base_url->get()) {
      const std::string_view trimmed = unicode::trim(*cached);
      if (!trimmed.empty()) return std::string(trimmed);
    }
  }
  // A hit here is returned without filling the cache. The lock lives only in this block, so it is
  // released before the provider manager is consulted.
  if (state.provider_configs) {
    auto configs = state.provider_configs->lock();
    if (auto entry = configs->find("qwen"); entry != configs->end()) {
      if (auto url = configured_base_url(entry->second)) return url;
    }
  }
  if (auto config = core::global_provider_manager()->configs().find("qwen")) {
    if (auto url = configured_base_url(*config)) {
      cache_qwen_base_url(state, *url);
      return url;
    }
  }
  // Every load failure, whether a missing file, blank content or a read error, becomes nullopt;
  // the error text is dropped.
  auto stored = load_qwen_base_url_file();
  if (!stored) return std::nullopt;
  cache_qwen_base_url(state, *stored);
  return std::move(*stored);
}

void cache_qwen_base_url(const core::AppState& state, std::string base_url) {
  if (state.qwen_base_url) state.qwen_base_url->set(std::move(base_url));
}

Result<std::string> load_qwen_base_url_file() {
  auto path = core::get_provider_setting_file_path("qwen", "base_url");
  if (!path) return fail(std::move(path.error()));
  auto text = core::read_text_file_locked(*path, "Qwen base URL file");
  if (!text) return fail(std::move(text.error()));
  // The reader's missing text has two possible causes, so the path is checked to choose the
  // message. The error_code overload of exists does not throw, and a check that itself fails
  // returns false and is reported as a file that does not exist.
  if (!*text) {
    std::error_code error;
    if (!std::filesystem::exists(*path, error)) {
      return fail(std::string("Qwen base URL file does not exist"));
    }
    return fail(std::string("Qwen base URL file is empty"));
  }
  const std::string_view trimmed = unicode::trim(**text);
  if (trimmed.empty()) return fail(std::string("Qwen base URL file is empty"));
  return std::string(trimmed);
}

Result<> save_qwen_base_url(const core::AppState& state, const DashScopeEndpoint& endpoint,
                            std::optional<std::string> api_key) {
  const std::string base_url = normalize_base_url(endpoint.base_url);
  cache_qwen_base_url(state, base_url);
  // A failure here does not end the save. With an application handle, save_provider_config writes
  // the same file again below, and a failure there is returned.
  if (auto persisted = persist_base_url(base_url); !persisted) {
    log::warn(kQwenServiceTarget, "Failed to persist Qwen base URL: " + persisted.error());
  }
  const auto manager = core::global_provider_manager();
  std::optional<core::ProviderConfig> config = manager->configs().find("qwen");
  // With no configuration yet, one is started from the registered descriptor's default model.
  // Without a registry or descriptor the call fails, though the cache has already been updated.
  if (!config) {
    const auto descriptor = state.provider_registry
                                ? state.provider_registry->lookup_provider_descriptor("qwen")
                                : nullptr;
    if (!descriptor) return fail(std::string("Qwen provider not registered"));
    config =
        core::ProviderConfig{"qwen", std::string(descriptor->default_model()), std::nullopt, {}};
  }
  // The key comes from the argument first, then from the existing configuration, and only then
  // from the lookup in state.
  if (api_key) {
    config->api_key = std::move(api_key);
  } else if (!config->api_key) {
    config->api_key = core::get_provider_api_key_from_state(state, "qwen");
  }
  config->settings["base_url"] = base_url;
  config->settings["region"] = endpoint.is_international ? "international" : "mainland";
  if (auto saved = save_provider_config(*manager, "qwen", *config); !saved) return saved;
  cache_qwen_base_url(state, config->settings["base_url"]);
  // Runs only after a successful save, so a failed one leaves AppState's configuration entry as it
  // was.
  if (state.provider_configs) (*state.provider_configs->lock())["qwen"] = *config;
  return {};
}

}  // namespace murmurpad::providers
