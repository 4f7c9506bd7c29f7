// The reasoning variants that some model names stand for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murmurpad::polish {

struct ModelReasoningVariant {
  std::string model;
  std::optional<std::string> reasoning_effort;
};

// "gemini-2.5-flash-thinking", ":thinking" and "@thinking" (any letter case) are
// "gemini-2.5-flash" with the effort "low"; any other name is itself, trimmed, with no effort.
ModelReasoningVariant resolve_model_reasoning_variant(std::string_view model);

}  // namespace murmurpad::polish
