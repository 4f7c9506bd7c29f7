/*
 * Locates and reads the two voice translation settings. Each reader first resolves its path,
 * passes a failure on, and then lets read_setting_or supply the default for a missing or blank
 * file.
 */
#include "core/translation_settings.hpp"

#include "core/config_dir.hpp"
#include "core/text_setting.hpp"
#include "unicode/text.hpp"

namespace murmurpad::core {
namespace {

Result<std::filesystem::path> app_data_file(std::string_view name) {
  auto dir = app_data_dir_from_state();
  if (!dir) return fail(dir.error());
  return *dir / name;
}

}  // namespace

Result<std::filesystem::path> translation_target_language_path() {
  return app_data_file("voice_translation_target_language.txt");
}

Result<std::filesystem::path> translation_engine_path() {
  return app_data_file("translation_engine.txt");
}

Result<std::string> read_translation_target_language() {
  auto path = translation_target_language_path();
  if (!path) return fail(path.error());
  return read_setting_or(*path, "translation target language file", "disable");
}

Result<TranslationEngine> read_translation_engine() {
  auto path = translation_engine_path();
  if (!path) return fail(path.error());
  auto engine = read_setting_or(*path, "translation engine file", "google");
  if (!engine) return fail(engine.error());
  // The whole trimmed value must match: "Ollama_Fanyi" selects OllamaFanyi, "ollama" does not. The
  // fallback "google" takes the same comparison and so ends as Google.
  return unicode::to_lower(*engine) == "ollama_fanyi" ? TranslationEngine::OllamaFanyi
                                                      : TranslationEngine::Google;
}

}  // namespace murmurpad::core
