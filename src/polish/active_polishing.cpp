#include "polish/active_polishing.hpp"

#include "polish/default_prompts.hpp"
#include "polish/provider_config_store.hpp"
#include "unicode/text.hpp"

namespace murmurpad::polish {

Result<> persist_ai_polishing_settings(const AiPolishingSettings& settings) {
  auto dir = ensure_ai_polishing_dir();
  if (!dir) return fail(dir.error());
  return save_ai_polishing_settings(*dir / "settings.json", settings);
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
