/*
 * Chains the text rules in a fixed order, each step working on the previous one's result. The
 * style's switches choose the steps and its limits are passed through to them. Nothing is kept
 * between calls here, but the replacement and filler steps read the user's settings each time.
 */
#include "pipeline/text_processing.hpp"

#include "pipeline/line_breaks.hpp"
#include "pipeline/sentence_case.hpp"
#include "pipeline/sentence_lines.hpp"
#include "pipeline/text_rules.hpp"

namespace murmurpad::pipeline {
namespace {

constexpr std::string_view kEnergeticStyle = "personal_energetic";
constexpr std::string_view kAfterPolishing = "AI润色后";

}  // namespace

bool line_breaks_apply(const StyleTextProcessing& processing,
                       const std::optional<std::string>& style_id) {
  // An explicit false wins even for the energetic style; the style id counts only when no choice
  // was made.
  if (processing.line_breaks_enabled) return *processing.line_breaks_enabled;
  return style_id == kEnergeticStyle;
}

std::string apply_line_breaks(std::string text, const StyleTextProcessing& processing,
                              const std::optional<std::string>& style_id) {
  if (!line_breaks_apply(processing, style_id)) return text;
  text = split_into_sentence_lines(text, processing.line_breaks_max_cjk,
                                   processing.line_breaks_max_words);
  // Must follow the split, because it judges the line endings that the split creates.
  if (!processing.punctuation_master) return text;
  return trim_short_line_endings(text, processing.punctuation_word_threshold,
                                 processing.punctuation_character_threshold);
}

std::string apply_text_processing(std::string_view text, const StyleTextProcessing& processing,
                                  const std::optional<std::string>& style_id) {
  if (!processing.enabled) {
    return insert_cjk_latin_spaces(apply_replacement_rules(text, kAfterPolishing));
  }
  std::string working = normalize_and_remove_fillers(text, processing.punctuation_master,
                                                     processing.filler_words_filter);
  // Rules see text already normalised and freed of fillers, so their patterns have to match that
  // form, not the raw transcript.
  working = apply_replacement_rules(working, kAfterPolishing);
  if (processing.punctuation_master) {
    working = optimize_sentence_end_punctuation(working, processing.punctuation_word_threshold,
                                                processing.punctuation_character_threshold);
  }
  working = insert_cjk_latin_spaces(apply_line_breaks(std::move(working), processing, style_id));
  // No choice means capitals. An explicit false does not leave the case alone but lowers the
  // sentence starts.
  if (processing.capitalize.value_or(true)) return capitalize_sentence_starts(working);
  return lowercase_sentence_starts(working);
}

}  // namespace murmurpad::pipeline
