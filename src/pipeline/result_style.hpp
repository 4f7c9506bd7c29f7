// A user's style as the result pipeline reads it: its polishing choices, its text processing
// and the scene type whose earlier dictations serve as polishing context. The styles module
// owns the style files and keeps the polishing and text-processing records below in its styles
// as they are; the pipeline reaches them through its hook table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pipeline/text_processing.hpp"

namespace murmurpad::pipeline {

struct StyleAiPolishing {
  bool enabled = true;
  // The style's own provider, model and temperature replace the active provider's.
  bool use_style_model = false;
  std::string provider;
  std::string model;
  float temperature = 1.0F;
  std::string prompt;
  std::uint32_t context_rounds = 0;
  std::uint32_t min_words = 0;
  float similarity_threshold = 0;
  bool check_similarity = false;

  bool operator==(const StyleAiPolishing&) const = default;
};

struct ResultStyle {
  std::string id;
  std::string name;
  // The stored name of the style's scene type ("personal" ... "other").
  std::string scene_type;
  StyleAiPolishing ai_polishing;
  StyleTextProcessing text_processing;
  // The built-in prompt of the style's id in the interface language; none outside the catalogue.
  std::optional<std::string> builtin_prompt;
};

}  // namespace murmurpad::pipeline
