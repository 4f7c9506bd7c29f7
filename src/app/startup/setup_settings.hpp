// Start-up's reading of the user's settings into the application state: the interface language,
// the legacy current-provider file, and the model, language, vocabulary and flag files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/api_provider.hpp"
#include "core/app_state.hpp"

namespace murmurpad::app {

// The form a provider takes in start-up's log records ("Groq", "VolcanoEngine", ...).
std::string_view provider_log_name(core::ApiProvider provider);

// The first language of the user's locale settings (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG) in
// the "ll-CC" form, without encoding or modifier; nullopt for none, "C" or "POSIX".
std::optional<std::string> system_preferred_language();

// The stored interface language, else the system's normalised; "en" unless it is one of the
// twelve languages with back-end texts. Sets it as the process-wide language and in the state.
std::string init_ui_language(const core::AppState& state);

// The provider of the legacy "api_provider.txt" (Groq when it is missing or unknown), stored in
// the state; when the file cannot be read the state keeps its value and Groq is answered.
core::ApiProvider load_startup_provider(const core::AppState& state);

// Model, input language, vocabulary, Volcano Engine variant, Mistral key, the mute and cue-sound
// flags (the cue-sound flag also to the audio component) and automatic gain. An item that cannot
// be read is left as it was.
void load_startup_settings(const core::AppState& state);

}  // namespace murmurpad::app
