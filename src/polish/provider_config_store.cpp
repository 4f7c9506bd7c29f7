/*
 * Keeps one JSON file per AI polishing provider and turns it into a configuration and back. A
 * provider name is normalised to an id, checked as a file name and joined to the settings
 * directory; loading, saving and updating all depend on that path. Loading falls back to the
 * provider's defaults and moves aside a file whose content it cannot use, and updating calls the
 * loader first for that reason before it reads the file again under its lock. Saving and updating
 * build their text with the same function, so both write the same normalised form.
 */
#include "polish/provider_config_store.hpp"

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/config_dir.hpp"
#include "core/file_name_part.hpp"
#include "core/settings_text.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "polish/log_target.hpp"
#include "polish/provider_presets.hpp"

namespace murmurpad::polish {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWhat = "AI polishing provider config";

std::string bool_text(bool value) {
  return value ? "true" : "false";
}

// The test summary of the log lines; never the key.
std::vector<log::Field> test_fields(const AiPolishingProviderConfig& config) {
  std::vector<log::Field> fields = {
      {"supports_json_schema", bool_text(config.supports_json_schema)}};
  // Without a recorded test the two fields are left out, since zero and false would look like a
  // failed test.
  if (config.last_test) {
    fields.push_back({"last_tested_at", std::to_string(config.last_test->tested_at)});
    fields.push_back({"last_test_success", bool_text(config.last_test->success)});
  }
  return fields;
}

std::vector<log::Field> with_fields(std::vector<log::Field> first, std::vector<log::Field> rest) {
  first.insert(first.end(), std::make_move_iterator(rest.begin()),
               std::make_move_iterator(rest.end()));
  return first;
}

// Called for a missing file and for a parse failure; the branch for a file without usable text
// leaves it out, as the locked reader has logged by then.
void log_defaults_returned(const std::string& id, const fs::path& path) {
  log::info(kLogTarget, "⚠️ returning default config (file not found or parse failed)",
            {{"provider", id}, {"path", path.string()}});
}

// The file cannot be used; keep it under another name so that the next save does not replace
// what it holds (possibly the user's key).
void set_aside(const fs::path& path) {
  (void)core::move_aside_invalid(path);
}

}  // namespace

// Runs on every path lookup, loading included, so the directory exists before a file in it is read
// or written.
Result<fs::path> ensure_ai_polishing_dir() {
  auto config_dir = core::resolve_app_config_dir();
  if (!config_dir) return fail(config_dir.error());
  const fs::path dir = *config_dir / "ai_polishing";
  if (auto made = core::ensure_directory(dir, "AI polishing config dir"); !made) {
    return fail(made.error());
  }
  return dir;
}

Result<fs::path> ai_polishing_file_path(std::string_view provider) {
  const std::string id = normalize_ai_polishing_provider_id(provider);
  // The id is checked after normalising and before the join: " Groq " becomes "groq" and gives
  // "groq.json", while "../x" fails here.
  if (auto checked = core::check_file_name_part(id, "AI polishing provider id"); !checked) {
    return fail(checked.error());
  }
  auto dir = ensure_ai_polishing_dir();
  if (!dir) return fail(dir.error());
  return *dir / (id + ".json");
}

Result<AiPolishingProviderConfig> load_ai_polishing_provider_config(std::string_view provider) {
  const std::string id = normalize_ai_polishing_provider_id(provider);
  auto path = ai_polishing_file_path(id);
  if (!path) return fail(path.error());
  AiPolishingProviderConfig defaults = default_provider_config(id);

  std::error_code ec;
  const bool exists = fs::exists(*path, ec);
  log::info(kLogTarget, "📖 [load_ai_polishing_provider_config] loading provider config",
            {{"provider", id}, {"path", path->string()}, {"exists", bool_text(exists)}});
  if (!exists) {
    log_defaults_returned(id, *path);
    return defaults;
  }

  // The locked reader logs "AI polishing provider config is not valid UTF-8; ...".
  auto text = core::read_text_file_locked(*path, kWhat);
  // Three outcomes: a read error is returned and the file stays where it is; a result without text
  // sets the file aside and yields defaults; text goes on to the parser.
  if (!text) return fail(text.error());
  if (!text->has_value()) {
    set_aside(*path);
    return defaults;
  }

  auto parsed = json::decode<AiPolishingProviderConfig>(**text);
  if (!parsed) {
    log::error(kLogTarget, "❌ failed to parse provider JSON content",
               {{"provider", id}, {"path", path->string()}, {"error", parsed.error()}});
    set_aside(*path);
    log_defaults_returned(id, *path);
    return defaults;
  }

  AiPolishingProviderConfig config = std::move(*parsed);
  log::info(
      kLogTarget, "✅ provider config parsed",
      with_fields({{"provider", id}, {"api_key_present", bool_text(config.api_key.has_value())}},
                  test_fields(config)));
  // The id that chose the file wins over the `provider` stored in it; the update function relies
  // on this when it builds its path from the loaded record.
  config.provider = id;
  if (config.display_name.empty()) config.display_name = std::move(defaults.display_name);
  config.custom_models = normalize_custom_models(config.custom_models);
  config.custom_endpoints = normalize_custom_endpoints(config.custom_endpoints);
  return config;
}

namespace {

// The writer's steps before the file is written, whichever way the record was come by: the
// persisting line, the normalised copy with its lines, and the file's text.
std::string provider_config_text(const AiPolishingProviderConfig& config,
                                 const std::filesystem::path& path) {
  log::info(
      kLogTarget, "📝 [save_ai_polishing_provider_config] persisting provider config",
      with_fields(
          {{"provider", config.provider}, {"path", path.string()}, {"persist_api_key", "true"}},
          test_fields(config)));
  // Normalising works on a copy and leaves the caller's record as it was; a caller that wants the
  // stored form has to load it again.
  AiPolishingProviderConfig copy = config;
  copy.custom_models = normalize_custom_models(copy.custom_models);
  copy.custom_endpoints = normalize_custom_endpoints(copy.custom_endpoints);
  if (copy.display_name.empty()) {
    // The display-name lookup compares ids exactly, so the id is normalised first; " Groq " would
    // otherwise become its own display name.
    copy.display_name =
        ai_polishing_provider_display_name(normalize_ai_polishing_provider_id(copy.provider));
  }
  log::info(kLogTarget, "📦 [save_ai_polishing_provider_config] normalized config before writing",
            with_fields({{"provider", copy.provider}}, test_fields(copy)));
  log::info(kLogTarget,
            "   After processing - api_key_present: " + bool_text(copy.api_key.has_value()));
  return json::to_pretty(provider_config_json(copy));
}

void log_saved(const std::filesystem::path& path) {
  log::info(kLogTarget, "   ✅ Config saved successfully to " + path.string());
}

}  // namespace

Result<> update_ai_polishing_provider_config(
    std::string_view provider, const std::function<void(AiPolishingProviderConfig&)>& change) {
  // The loader moves an invalid file aside, so the update below never overwrites a key it holds.
  auto loaded = load_ai_polishing_provider_config(provider);
  if (!loaded) return fail(loaded.error());
  const std::string id = loaded->provider;
  auto path = ai_polishing_file_path(id);
  if (!path) return fail(path.error());
  Result<> updated = core::update_settings_file(
      *path, kWhat, [&](std::optional<std::string> current) -> Result<std::string> {
        // Starts again from the defaults and the text read under the lock; the record loaded above
        // may be out of date by now and supplied only the id.
        AiPolishingProviderConfig config = default_provider_config(id);
        if (current) {
          auto parsed = json::decode<AiPolishingProviderConfig>(*current);
          // A file that became invalid after the load above fails the update instead of being
          // replaced with defaults.
          if (!parsed) return fail("Failed to read " + std::string(kWhat) + ": " + parsed.error());
          config = std::move(*parsed);
          config.provider = id;
        }
        // `change` sees the record as parsed: the custom lists may still hold repeats and the
        // display name may be empty, since provider_config_text tidies them afterwards.
        change(config);
        return provider_config_text(config, *path);
      });
  if (updated) log_saved(*path);
  return updated;
}

Result<> save_ai_polishing_provider_config(const AiPolishingProviderConfig& config) {
  auto path = ai_polishing_file_path(config.provider);
  if (!path) return fail(path.error());
  // Atomic and created 0600: the key is never in a half-written or world-readable file.
  auto written = core::write_settings_file(*path, provider_config_text(config, *path), kWhat);
  if (!written) return fail(written.error());
  log_saved(*path);
  return {};
}

}  // namespace murmurpad::polish
