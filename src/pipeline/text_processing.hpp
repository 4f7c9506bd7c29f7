// A style's text processing: which text rules run on a result and with which numbers. The live
// road runs the steps around polishing and translation; apply_text_processing runs them in one go
// on a text outside the live road (a history record's new polish).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmurpad::pipeline {

struct StyleTextProcessing {
  bool enabled = true;
  bool punctuation_master = true;
  bool cjk_latin_spacing = true;
  bool filler_words_filter = true;
  std::optional<bool> capitalize;           // none: the style makes no choice
  std::optional<bool> line_breaks_enabled;  // none: the style makes no choice
  std::uint32_t line_breaks_max_words = 10;
  std::uint32_t line_breaks_max_cjk = 18;
  std::uint32_t punctuation_word_threshold = 6;
  std::uint32_t punctuation_character_threshold = 15;

  bool operator==(const StyleTextProcessing&) const = default;
};

// Line breaks are the style's choice; a style that makes none gets them only when it is the
// energetic personal style.
bool line_breaks_apply(const StyleTextProcessing& processing,
                       const std::optional<std::string>& style_id);

// One sentence per line with the style's limits, then, with punctuation on, the marks at the
// ends of short lines removed. The text unchanged when line breaks do not apply.
std::string apply_line_breaks(std::string text, const StyleTextProcessing& processing,
                              const std::optional<std::string>& style_id);

// The whole text processing after polishing: normalisation with filler-word removal, the
// replacement rules, sentence-end punctuation, line breaks, the final cleanup and the letter case
// of sentence starts. With processing disabled only the replacement rules and the final cleanup
// run.
std::string apply_text_processing(std::string_view text, const StyleTextProcessing& processing,
                                  const std::optional<std::string>& style_id);

}  // namespace murmurpad::pipeline
