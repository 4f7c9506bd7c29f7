// What the commands ask of the global polishing settings: storing them, the prompt in effect and
// the active provider.
#pragma once

#include <functional>
#include <string>

#include "polish/polishing_settings.hpp"
#include "runtime/result.hpp"

namespace murmurpad::polish {

// Writes the settings as given (unsanitised) to "settings.json" in the "ai_polishing" directory.
Result<> persist_ai_polishing_settings(const AiPolishingSettings& settings);

// Changes the stored settings under one hold of the file's lock, so that two changes made at the
// same moment, in this or another process, are both kept. `change` receives the settings as the
// loader gives them (sanitised) and must not wait on anything. Failures: those of the loader and
// the writer.
Result<> update_ai_polishing_settings(const std::function<void(AiPolishingSettings&)>& change);

// The stored prompt exactly as stored when it is not blank, else the built-in prompt of the
// interface language. Load errors are passed on.
Result<std::string> effective_ai_polishing_prompt();

// The stored active provider. Load errors are passed on.
Result<std::string> load_active_ai_polishing_provider();

}  // namespace murmurpad::polish
