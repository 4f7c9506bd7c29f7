// What the commands ask of the global polishing settings: storing them, the prompt in effect and
// the active provider.
#pragma once

#include <string>

#include "polish/polishing_settings.hpp"
#include "runtime/result.hpp"

namespace murmurpad::polish {

// Writes the settings as given (unsanitised) to "settings.json" in the "ai_polishing" directory.
Result<> persist_ai_polishing_settings(const AiPolishingSettings& settings);

// The stored prompt exactly as stored when it is not blank, else the built-in prompt of the
// interface language. Load errors are passed on.
Result<std::string> effective_ai_polishing_prompt();

// The stored active provider. Load errors are passed on.
Result<std::string> load_active_ai_polishing_provider();

}  // namespace murmurpad::polish
