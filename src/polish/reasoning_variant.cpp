/*
 * Splits a model name with a known thinking suffix into base model and reasoning effort, comparing
 * a lower-cased copy so that other names keep their letter case.
 */
#include "polish/reasoning_variant.hpp"

#include "unicode/text.hpp"

namespace murmurpad::polish {

ModelReasoningVariant resolve_model_reasoning_variant(std::string_view model) {
  const std::string_view trimmed = unicode::trim(model);
  const std::string lower = unicode::ascii_lower(trimmed);
  if (lower == "gemini-2.5-flash-thinking" || lower == "gemini-2.5-flash:thinking" ||
      lower == "gemini-2.5-flash@thinking") {
    return {"gemini-2.5-flash", "low"};
  }
  return {std::string(trimmed), std::nullopt};
}

}  // namespace murmurpad::polish
