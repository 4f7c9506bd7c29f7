/*
 * Reads the stored settings at start-up and copies them into the application state, and for
 * sounds, gain and interface language also into the modules that use them. The interface language
 * and the provider are loaded by calls of their own, because the caller needs the provider before
 * the rest. A setting that cannot be read does not stop the others: its slot keeps the value it
 * had, or a default is taken.
 */
#include "app/startup/setup_settings.hpp"

#include <system_error>

#include "audio/auto_gain.hpp"
#include "audio/cue_sounds.hpp"
#include "core/boolean_settings.hpp"
#include "core/config_dir.hpp"
#include "core/flag_files.hpp"
#include "core/language_settings.hpp"
#include "core/provider_files.hpp"
#include "core/settings_text.hpp"
#include "core/ui_language.hpp"
#include "core/ui_texts.hpp"
#include "core/vocabulary.hpp"
#include "core/volcano_variant.hpp"
#include "host/log_targets.hpp"
#include "log/log.hpp"
#include "os/env.hpp"
#include "unicode/text.hpp"

namespace murmurpad::app {
namespace {

namespace fs = std::filesystem;
using core::ApiProvider;

constexpr std::string_view kDefaultModel = "whisper-large-v3";

// The error_code overload does not throw on a file system error; such an error counts as a missing
// file.
bool file_exists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// The provider of the legacy file: Groq when the file is missing, empty or unknown.
Result<ApiProvider> read_legacy_provider() {
  // An error comes back only when the directory cannot be resolved or an existing file cannot be
  // read; load_startup_provider then falls back to Groq itself.
  auto dir = core::resolve_app_config_dir();
  if (!dir) return fail(dir.error());
  const fs::path path = *dir / "api_provider.txt";
  if (!file_exists(path)) return ApiProvider::Groq;
  auto text = core::read_text_file_locked(path, "API provider file");
  if (!text) return fail(text.error());
  if (!*text) return ApiProvider::Groq;
  return core::parse_api_provider(unicode::trim(**text)).value_or(ApiProvider::Groq);
}

// None means that the file exists but could not be read, and the caller then leaves the model slot
// alone. A missing or blank file gives the default model instead.
std::optional<std::string> read_model(const fs::path& dir) {
  const fs::path path = dir / "model.txt";
  if (!file_exists(path)) return std::string(kDefaultModel);
  auto text = core::read_text_file_locked(path, "model file");
  if (!text) return std::nullopt;
  // The view points into text, which lives until the return below has copied it into a string.
  const std::string_view model = *text ? unicode::trim(**text) : std::string_view();
  return std::string(model.empty() ? kDefaultModel : model);
}

}  // namespace

std::string_view provider_log_name(ApiProvider provider) {
  switch (provider) {
    case ApiProvider::Groq:
      return "Groq";
    case ApiProvider::Qwen:
      return "Qwen";
    case ApiProvider::Mistral:
      return "Mistral";
    case ApiProvider::AssemblyAI:
      return "AssemblyAI";
    case ApiProvider::VolcanoEngine:
      return "VolcanoEngine";
    case ApiProvider::ElevenLabs:
      return "ElevenLabs";
    case ApiProvider::Soniox:
      return "Soniox";
    case ApiProvider::Local:
      return "Local";
  }
  return "Groq";
}

std::optional<std::string> system_preferred_language() {
  // The first variable that is set and not empty decides, in this order; later ones are not
  // consulted, even when its value yields no language.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = os::env_utf8(name);
    if (!value || value->empty()) continue;
    // LANGUAGE may hold a list, of which the first entry counts: "de:en" gives "de". The next line
    // drops encoding and modifier, so "zh_CN.UTF-8" becomes "zh_CN" and is returned as "zh-CN".
    std::string code = value->substr(0, value->find(':'));
    code = code.substr(0, code.find_first_of(".@"));
    // Tested after the cut, so "C.UTF-8" is recognized as "C" too.
    if (code.empty() || code == "C" || code == "POSIX") return std::nullopt;
    for (char& c : code) {
      if (c == '_') c = '-';
    }
    return code;
  }
  return std::nullopt;
}

// Takes the stored language, else the system's, else English. Whatever the source, a code the
// pages do not offer is replaced by "en" before it reaches the global setting and the state, so
// both hold the same supported language.
std::string init_ui_language(const core::AppState& state) {
  auto stored = core::load_ui_language(state.ui_language->get());
  std::string candidate;
  if (stored && !stored->empty()) {
    candidate = *stored;
  } else {
    candidate = core::normalize_language_code(system_preferred_language().value_or("en"));
  }
  if (!core::is_page_language(candidate)) {
    candidate = "en";
  }
  core::set_current_ui_language(candidate);
  state.ui_language->set(candidate);
  log::info(host::kAppShellTarget, "✅ i18n initialized successfully");
  return candidate;
}

ApiProvider load_startup_provider(const core::AppState& state) {
  log::info(host::kAppShellTarget, "🔄 [INIT] Loading API provider from file...");
  ApiProvider provider = ApiProvider::Groq;
  if (auto loaded = read_legacy_provider()) {
    provider = *loaded;
    const std::string name(provider_log_name(provider));
    log::info(host::kAppShellTarget, "✅ [INIT] Loaded provider from file: " + name);
    // Written only after a successful read; on failure the function returns Groq and leaves this
    // slot as it was.
    state.current_provider->set(provider);
    log::info(host::kAppShellTarget, "✅ [INIT] Set provider in state: " + name);
  } else {
    log::warn(host::kAppShellTarget, "⚠️ [INIT] Failed to load provider from file: " +
                                         loaded.error() + ", using default");
  }
  log::info(host::kAppShellTarget,
            "🔍 Current API provider: " + std::string(provider_log_name(provider)));
  return provider;
}

void load_startup_settings(const core::AppState& state) {
  auto dir = core::resolve_app_config_dir();
  // The directory is needed only for the settings read by path here, so the others are still
  // loaded when it cannot be resolved.
  if (dir) {
    if (auto model = read_model(*dir)) state.current_model->set(std::move(*model));
  }
  if (auto language = core::read_input_language()) state.input_language->set(std::move(*language));
  if (auto vocabulary = core::read_vocabulary()) state.vocabulary->set(std::move(*vocabulary));
  if (auto variant = core::read_volcano_engine_variant()) {
    core::resolve_volcano_engine_variant(*variant);
    log::info(host::kAppShellTarget, "✅ Loaded Volcengine variant from file: " + *variant);
  }
  if (auto key = core::read_mistral_api_key()) state.mistral_api_key->set(std::move(*key));
  if (dir) {
    if (auto mute =
            core::read_enabled_flag_file(*dir / "mute_when_dictating.txt", "mute when dictating")) {
      state.mute_when_dictating->set(*mute);
    }
    if (auto beeps =
            core::read_enabled_flag_file(*dir / "beep_sounds_enabled.txt", "beep sounds enabled")) {
      state.cue_sounds_enabled->set(*beeps);
      // The audio module is told separately from the state, so both have to be set together.
      audio::set_beep_sounds_enabled(*beeps);
    }
  }
  // Applied on each call, without a test for a failed read, unlike the settings above.
  audio::set_auto_gain_enabled(
      core::read_boolean_setting_in_app_data(core::BooleanSetting::auto_gain_control));
}

}  // namespace murmurpad::app
