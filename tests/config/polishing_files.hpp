// AI polishing settings files as the key sync tests lay them out.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "support/temp_home.hpp"

namespace murmurpad::testing {

// The polishing settings with `provider` active, and that provider's configuration.
inline void write_polishing(const TempHome& home, const std::string& provider,
                            const nlohmann::json& config) {
  write_file(home.data_dir() / "ai_polishing" / "settings.json",
             nlohmann::json{{"active_provider", provider},
                            {"prompt", "Polish the text."},
                            {"context_rounds", 0},
                            {"min_words", 0},
                            {"similarity_threshold", 0.25},
                            {"check_similarity", false}}
                 .dump());
  write_file(home.data_dir() / "ai_polishing" / (provider + ".json"), config.dump());
}

}  // namespace murmurpad::testing
