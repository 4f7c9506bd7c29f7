/*
 * Turns a provider id and a setting name into a text file in the settings directory, and reads or
 * writes that file. Caller-supplied names are checked before a path is formed. Reads go through
 * read_text_file_locked, which gives an error, no text, or text that is then trimmed. Key readers
 * share read_key_file and refuse blank content, while the setting and model readers accept it or
 * substitute a default. provider_has_api_key combines files and environment variables and records
 * its finds in a mutex-guarded set shared by the process.
 */
#include "core/provider_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "core/config_dir.hpp"
#include "core/file_name_part.hpp"
#include "core/settings_text.hpp"
#include "core/text_setting.hpp"
#include "os/env.hpp"
#include "unicode/text.hpp"

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;

// A key file: "<what> does not exist" when missing, "<what> is empty" when blank or not text.
Result<std::string> read_key_file(const Result<fs::path>& path, const std::string& what,
                                  const log::SpanRef& span = nullptr) {
  if (!path) return fail(path.error());
  std::error_code ignored;
  // Tested separately because the read below gives no text for a missing file and for a non-text
  // one alike; without this test both would be reported as empty.
  if (!fs::exists(*path, ignored)) return fail(what + " does not exist");
  auto text = read_text_file_locked(*path, what, span);
  if (!text) return fail(text.error());
  const std::string_view key = text->has_value() ? unicode::trim(**text) : std::string_view();
  if (key.empty()) return fail(what + " is empty");
  return std::string(key);
}

// Set and not blank; the value itself is not kept.
bool env_has_value(const char* name) {
  const std::optional<std::string> value = os::env_utf8(name);
  return value && !unicode::trim(*value).empty();
}

struct EnvKeySource {
  std::string_view provider;
  std::array<const char*, 2> variables;  // all non-null ones must have a value
  std::string_view note;
};

// Ids are compared exactly, and an unused second slot is nullptr. With VOLCANO_APP_ID set but
// VOLCANO_TOKEN blank, the volcanoengine row does not match.
constexpr std::array<EnvKeySource, 4> kEnvKeySources = {{
    {"groq", {"GROQ_KEY", nullptr}, "✅ [UNIFIED CHECK] Groq key found in env var"},
    {"mistral", {"MISTRAL_KEY", nullptr}, "✅ [UNIFIED CHECK] Mistral key found in env var"},
    {"assemblyai",
     {"ASSEMBLYAI_KEY", nullptr},
     "✅ [UNIFIED CHECK] AssemblyAI key found in env var"},
    {"volcanoengine",
     {"VOLCANO_APP_ID", "VOLCANO_TOKEN"},
     "✅ [UNIFIED CHECK] VolcanoEngine key found in env vars"},
}};

// The mutex guards the set, whose uniqueness keeps repeated checks of one provider from adding
// entries.
struct KeyCheckNotes {
  std::mutex mutex;
  std::set<std::string> notes;
};

KeyCheckNotes& key_check_notes() {
  static KeyCheckNotes notes;
  return notes;
}

void note_key_found(std::string_view provider, std::string_view message) {
  KeyCheckNotes& notes = key_check_notes();
  std::lock_guard lock(notes.mutex);
  notes.notes.insert(fmt::format("{}::{}", provider, message));
}

}  // namespace

// Both parts are checked before they are joined, so "groq" and "model" give "groq_model.txt" and a
// refused part never reaches settings_file_path.
Result<fs::path> provider_config_file_path(std::string_view provider, std::string_view setting) {
  if (auto checked = check_file_name_part(provider, "provider id"); !checked) {
    return fail(checked.error());
  }
  if (auto checked = check_file_name_part(setting, "setting name"); !checked) {
    return fail(checked.error());
  }
  return settings_file_path(fmt::format("{}_{}.txt", provider, setting));
}

Result<std::string> load_provider_setting(std::string_view provider, std::string_view setting,
                                          const log::SpanRef& span) {
  auto path = provider_config_file_path(provider, setting);
  if (!path) return fail(path.error());
  auto text = read_text_file_locked(*path, fmt::format("{} file", setting), span);
  if (!text) return fail(text.error());
  // Missing or non-text content is a failure here, but a blank file succeeds with an empty string,
  // so callers must test for that themselves.
  if (!text->has_value()) {
    return fail(fmt::format("{} file for {} does not exist", setting, provider));
  }
  return std::string(unicode::trim(**text));
}

Result<std::string> load_provider_model(std::string_view provider, const log::SpanRef& span) {
  return load_provider_setting(provider, "model", span);
}

Result<std::string> read_provider_model(std::string_view provider, std::string_view default_model) {
  auto path = provider_config_file_path(provider, "model");
  if (!path) return fail(path.error());
  auto text = read_text_file_locked(*path, fmt::format("{} model file", provider));
  if (!text) return fail(text.error());
  // Missing, non-text and blank files all end in the default; a failed read has already returned
  // its error above.
  const std::string_view model = text->has_value() ? unicode::trim(**text) : std::string_view();
  return std::string(model.empty() ? default_model : model);
}

Result<std::string> read_provider_api_key(std::string_view provider, const log::SpanRef& span) {
  return read_key_file(provider_config_file_path(provider, "api_key"),
                       fmt::format("{} API key file", provider), span);
}

Result<std::string> read_groq_api_key() {
  return read_key_file(settings_file_path("api_key.txt"), "API key file");
}

// Names the same file as read_provider_api_key("mistral"); the two differ in the wording of their
// errors.
Result<std::string> read_mistral_api_key() {
  return read_key_file(settings_file_path("mistral_api_key.txt"), "Mistral API key file");
}

Result<std::string> read_volcano_engine_api_key() {
  return read_key_file(settings_file_path("volcanoengine_api_key.txt"), "Volcengine API key file");
}

bool provider_has_api_key(std::string_view provider) {
  // Any failure here, even a refused id or an unreadable file, counts as no key and moves on to
  // the environment.
  if (read_provider_api_key(provider)) {
    note_key_found(
        provider,
        fmt::format("✅ [UNIFIED CHECK] API key found for provider '{}' via unified system",
                    provider));
    return true;
  }
  for (const EnvKeySource& source : kEnvKeySources) {
    if (source.provider != provider) continue;
    const bool all_set = std::ranges::all_of(
        source.variables, [](const char* name) { return name == nullptr || env_has_value(name); });
    if (all_set) {
      note_key_found(provider, source.note);
      return true;
    }
  }
  // The last resort for groq is the unprefixed file, and a key found there leaves no note.
  return provider == "groq" && read_groq_api_key().has_value();
}

std::vector<std::string> provider_key_check_notes() {
  KeyCheckNotes& notes = key_check_notes();
  std::lock_guard lock(notes.mutex);
  return {notes.notes.begin(), notes.notes.end()};
}

// Does not touch the manager's configuration cache; refresh_provider_configs drops the entry that
// may still hold the old key.
Result<> save_provider_api_key_file(std::string_view provider, std::string_view key) {
  auto path = provider_config_file_path(provider, "api_key");
  if (!path) return fail(path.error());
  return write_settings_file(*path, key, fmt::format("{} API key", provider));
}

}  // namespace murmurpad::core
