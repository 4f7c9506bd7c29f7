#include "polish/active_polishing.hpp"

#include "core/settings_text.hpp"
#include "json/strict_reader.hpp"
#include "json/writer.hpp"
#include "polish/default_prompts.hpp"
#include "polish/provider_config_store.hpp"
#include "unicode/text.hpp"

namespace murmurpad::polish {

Result<> persist_ai_polishing_settings(const AiPolishingSettings& settings) {
  auto dir = ensure_ai_polishing_dir();
  if (!dir) return fail(dir.error());
  return save_ai_polishing_settings(*dir / "settings.json", settings);
}

Result<> update_ai_polishing_settings(const std::function<void(AiPolishingSettings&)>& change) {
  // The loader migrates the older files and replaces an unusable "settings.json" first, so the
  // text read under the lock below normally holds a whole record; when it does not (changed in
  // the meantime), the loaded settings stand in for it.
  auto loaded = load_ai_polishing_settings();
  if (!loaded) return fail(loaded.error());
  auto dir = ensure_ai_polishing_dir();
  if (!dir) return fail(dir.error());
  return core::update_settings_file(
      *dir / "settings.json", "AI polishing settings",
      [&](std::optional<std::string> current) -> Result<std::string> {
        AiPolishingSettings settings = *loaded;
        if (current) {
          if (auto parsed = json::decode<AiPolishingSettings>(*current)) {
            settings = sanitize_ai_polishing_settings(std::move(*parsed),
                                                      default_ai_polishing_prompt());
          }
        }
        change(settings);
        return json::to_pretty(ai_polishing_settings_json(settings));
      });
}

Result<std::string> effective_ai_polishing_prompt() {
  auto settings = load_ai_polishing_settings();
  if (!settings) return fail(settings.error());
  if (!unicode::trim(settings->prompt).empty()) return std::move(settings->prompt);
  return default_ai_polishing_prompt();
}

Result<std::string> load_active_ai_polishing_provider() {
  auto settings = load_ai_polishing_settings();
  if (!settings) return fail(settings.error());
  return std::move(settings->active_provider);
}

}  // namespace murmurpad::polish
