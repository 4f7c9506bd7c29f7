// Voice translation settings. Both files always live in the application-data directory (never
// moved by MURMUR_PAD_TEST_CONFIG_DIR), and reading them creates nothing.
#pragma once

#include <filesystem>
#include <string>

#include "runtime/result.hpp"

namespace murmurpad::core {

enum class TranslationEngine {
  Google,       // the free web translation endpoint
  OllamaFanyi,  // the local translation server
};

// Paths of "voice_translation_target_language.txt" and "translation_engine.txt". Without a
// home directory: "Failed to get app data directory: unknown path".
Result<std::filesystem::path> translation_target_language_path();
Result<std::filesystem::path> translation_engine_path();

// The trimmed target language, or "disable" when the file is missing, blank or not valid UTF-8.
// Other values are passed on unchecked.
Result<std::string> read_translation_target_language();

// "ollama_fanyi" in any letter case selects OllamaFanyi; everything else, a missing file
// included, is Google.
Result<TranslationEngine> read_translation_engine();

}  // namespace murmurpad::core
