// The global AI polishing settings: "settings.json" in the "ai_polishing" directory, holding the
// active provider, the system prompt, the context depth, the minimum word count and the similarity
// check. Earlier versions kept them in "global.json" beside it and the prompt alone in
// "ai_polishing_prompt.txt" in the settings directory; loading moves those into "settings.json".
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "json/strict_reader.hpp"
#include "runtime/result.hpp"

namespace murmurpad::polish {

// Member order is the key order of the file.
struct AiPolishingSettings {
  std::string active_provider = "groq";
  std::string prompt{};  // blank stands for the built-in prompt
  std::uint32_t context_rounds = 0;
  std::uint32_t min_words = 0;
  float similarity_threshold = 0.25F;
  bool check_similarity = false;

  bool operator==(const AiPolishingSettings&) const = default;
};

// What applies when nothing usable is stored.
AiPolishingSettings default_ai_polishing_settings(std::string default_prompt);

// An unknown or blank provider becomes "groq" (a known one stays as stored, letter case included),
// a blank prompt the default, context_rounds at most 5, min_words at most 50, and a similarity
// threshold outside [0, 1] (or NaN) 0.25.
AiPolishingSettings sanitize_ai_polishing_settings(AiPolishingSettings settings,
                                                   std::string_view default_prompt);

// The settings, sanitised, from "settings.json", else migrated from the older files, else the
// defaults. An unusable "settings.json" is moved aside, so that nothing later overwrites it
// unseen. Failures: the directories' errors, "Failed to read AI polishing settings: <cause>",
// the legacy readers' "Failed to read legacy AI polishing ...: <cause>", and the errors of writing
// the migrated settings.
Result<AiPolishingSettings> load_ai_polishing_settings();

// Writes all six members, unsanitised, atomically and readable by the owner only. Failures:
// "Failed to create AI polishing settings dir: <cause>", "Failed to write AI polishing settings:
// <cause>".
Result<> save_ai_polishing_settings(const std::filesystem::path& path,
                                    const AiPolishingSettings& settings);

// The file form.
nlohmann::ordered_json ai_polishing_settings_json(const AiPolishingSettings& settings);

// `active_provider`, `prompt`, `context_rounds` and `similarity_threshold` are required;
// `min_words` defaults to 0 and `check_similarity` to true.
Result<AiPolishingSettings> decode_json(const json::Value& value, json::As<AiPolishingSettings>);

}  // namespace murmurpad::polish
