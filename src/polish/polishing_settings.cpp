/*
 * Loads, repairs and saves the global polishing settings, and moves settings from two older files
 * into the current one. A load tries "settings.json", then "global.json", then the old prompt
 * file, and falls back to defaults built around the built-in prompt. Stored settings pass through
 * one sanitizing step before they are returned. In a migration the new file is written before the
 * old ones are removed, so a failed save leaves the sources in place for the next load.
 */
#include "polish/polishing_settings.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "core/config_dir.hpp"
#include "core/settings_text.hpp"
#include "json/writer.hpp"
#include "os/file_lock.hpp"
#include "polish/default_prompts.hpp"
#include "polish/provider_config_store.hpp"
#include "polish/provider_presets.hpp"
#include "unicode/text.hpp"

namespace murmurpad::polish {
namespace {

namespace fs = std::filesystem;

// Upper limits only: the fields are unsigned, so zero is the natural lower end.
constexpr std::uint32_t kMaxContextRounds = 5;
constexpr std::uint32_t kMaxMinWords = 50;
constexpr float kDefaultSimilarityThreshold = 0.25F;

// The error-code overload does not throw for a failed check; it answers false, and the file is
// then treated as missing.
bool file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Gives no result back, so a load carries on without knowing whether the file is gone.
void remove_locked(const fs::path& path) {
  os::remove_file_locked(path, path);
}

struct SettingsPaths {
  fs::path settings;       // ai_polishing/settings.json
  fs::path legacy_global;  // ai_polishing/global.json
  fs::path legacy_prompt;  // ai_polishing_prompt.txt in the settings directory
};

// Makes sure the polishing directory exists first; a failure of either directory lookup ends the
// load or save that asked.
Result<SettingsPaths> settings_paths() {
  auto dir = ensure_ai_polishing_dir();
  if (!dir) return fail(dir.error());
  auto config_dir = core::resolve_app_config_dir();
  if (!config_dir) return fail(config_dir.error());
  return SettingsPaths{.settings = *dir / "settings.json",
                       .legacy_global = *dir / "global.json",
                       .legacy_prompt = *config_dir / "ai_polishing_prompt.txt"};
}

// What "settings.json" holds. An unusable file is moved aside; one that is not text ends the
// load with the defaults, one that does not parse leaves the older files to be tried.
struct CurrentSettings {
  std::optional<AiPolishingSettings> settings{};
  bool not_text = false;
};

// A missing file and one that does not parse both give an empty result, which sends the load on to
// the older files. A failed read is an error instead and leaves the file where it is.
Result<CurrentSettings> read_current(const fs::path& path) {
  if (!file_exists(path)) return CurrentSettings{};
  auto text = core::read_text_file_locked(path, "AI polishing settings");
  if (!text) return fail(text.error());
  if (!text->has_value()) {
    (void)core::move_aside_invalid(path);
    return CurrentSettings{.not_text = true};
  }
  auto parsed = json::decode<AiPolishingSettings>(**text);
  if (!parsed) {
    (void)core::move_aside_invalid(path);
    return CurrentSettings{};
  }
  return CurrentSettings{.settings = std::move(*parsed)};
}

// The legacy "global.json" when it parses; nullopt otherwise.
Result<std::optional<AiPolishingSettings>> read_legacy_global(const fs::path& path) {
  if (!file_exists(path)) return std::nullopt;
  auto text = core::read_text_file_locked(path, "legacy AI polishing global settings");
  if (!text) return fail(text.error());
  // Missing text becomes an empty string, which is not valid JSON, so it ends as nullopt like any
  // other file that does not parse. Unlike "settings.json", the file is not moved aside.
  auto parsed = json::decode<AiPolishingSettings>(text->value_or(""));
  if (!parsed) return std::nullopt;
  return std::optional<AiPolishingSettings>(std::move(*parsed));
}

}  // namespace

// Sets only the prompt; the other fields take the initial values declared in the struct.
AiPolishingSettings default_ai_polishing_settings(std::string default_prompt) {
  return {.prompt = std::move(default_prompt)};
}

// Repairs values one by one instead of rejecting the whole record, so one bad field does not cost
// the user the others. With 9 context rounds, 80 words and a threshold of 1.5 the result is 5, 50
// and 0.25.
AiPolishingSettings sanitize_ai_polishing_settings(AiPolishingSettings settings,
                                                   std::string_view default_prompt) {
  if (unicode::is_blank(settings.active_provider) ||
      !is_known_ai_polishing_provider(settings.active_provider)) {
    settings.active_provider = "groq";
  }
  if (unicode::is_blank(settings.prompt)) settings.prompt = std::string(default_prompt);
  settings.context_rounds = std::min(settings.context_rounds, kMaxContextRounds);
  settings.min_words = std::min(settings.min_words, kMaxMinWords);
  const float threshold = settings.similarity_threshold;
  // Written as a negated range test so that NaN, which fails both comparisons, is replaced too.
  // The ends 0 and 1 are kept.
  if (!(threshold >= 0.0F && threshold <= 1.0F)) {
    settings.similarity_threshold = kDefaultSimilarityThreshold;
  }
  return settings;
}

Result<AiPolishingSettings> load_ai_polishing_settings() {
  auto paths = settings_paths();
  if (!paths) return fail(paths.error());
  const std::string default_prompt = default_ai_polishing_prompt();

  auto current = read_current(paths->settings);
  if (!current) return fail(current.error());
  if (current->settings) {
    // Runs on every load that finds current settings, so old files left over from an earlier
    // migration are cleared here.
    remove_locked(paths->legacy_global);
    remove_locked(paths->legacy_prompt);
    // The repaired values are returned but not written back; the file keeps what it held.
    return sanitize_ai_polishing_settings(std::move(*current->settings), default_prompt);
  }
  if (current->not_text) return default_ai_polishing_settings(default_prompt);

  auto global = read_legacy_global(paths->legacy_global);
  if (!global) return fail(global.error());
  if (*global) {
    AiPolishingSettings migrated =
        sanitize_ai_polishing_settings(std::move(**global), default_prompt);
    // Must succeed before the removals below, or the user's only copy of the settings could be
    // lost.
    if (auto saved = save_ai_polishing_settings(paths->settings, migrated); !saved) {
      return fail(saved.error());
    }
    remove_locked(paths->legacy_prompt);
    remove_locked(paths->legacy_global);
    return migrated;
  }

  AiPolishingSettings defaults = default_ai_polishing_settings(default_prompt);
  auto prompt = core::read_text_file_locked(paths->legacy_prompt, "legacy AI polishing prompt");
  if (!prompt) return fail(prompt.error());
  // Nothing is saved in this case, so the next load goes through the same search again.
  if (!prompt->has_value()) return defaults;
  if (unicode::is_blank(**prompt)) {
    remove_locked(paths->legacy_prompt);
    return defaults;
  }
  // Only the prompt comes from the old file. It is known not to be blank and the rest are
  // defaults, so no sanitizing is needed.
  defaults.prompt = std::move(**prompt);
  if (auto saved = save_ai_polishing_settings(paths->settings, defaults); !saved) {
    return fail(saved.error());
  }
  remove_locked(paths->legacy_prompt);
  remove_locked(paths->legacy_global);
  return defaults;
}

// Writes the settings as given; callers sanitize first where the values come from a file.
Result<> save_ai_polishing_settings(const fs::path& path, const AiPolishingSettings& settings) {
  if (auto made = core::ensure_directory(path.parent_path(), "AI polishing settings dir"); !made) {
    return fail(made.error());
  }
  return core::write_settings_file(path, json::to_pretty(ai_polishing_settings_json(settings)),
                                   "AI polishing settings");
}

// The ordered object keeps the keys in the order they are added, so the saved file has a stable
// layout. The key names must match those in decode_json below.
nlohmann::ordered_json ai_polishing_settings_json(const AiPolishingSettings& settings) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["active_provider"] = settings.active_provider;
  object["prompt"] = settings.prompt;
  object["context_rounds"] = settings.context_rounds;
  object["min_words"] = settings.min_words;
  // A float widened to double shows extra digits: 0.3F would become 0.30000001192092896.
  object["similarity_threshold"] = json::single_precision(settings.similarity_threshold);
  object["check_similarity"] = settings.check_similarity;
  return object;
}

// "min_words" and "check_similarity" have fallbacks, 0 and true, so a file without them can still
// be read. Ranges are not checked here; that is left to the sanitizing step.
Result<AiPolishingSettings> decode_json(const json::Value& value, json::As<AiPolishingSettings>) {
  json::Record record(value, "AiPolishingSettings");
  AiPolishingSettings settings{
      .active_provider = record.field<std::string>("active_provider"),
      .prompt = record.field<std::string>("prompt"),
      .context_rounds = record.field<std::uint32_t>("context_rounds"),
      .min_words = record.field_or<std::uint32_t>("min_words", 0),
      .similarity_threshold = record.field<float>("similarity_threshold"),
      .check_similarity = record.field_or<bool>("check_similarity", true),
  };
  return record.finish(std::move(settings));
}

}  // namespace murmurpad::polish
