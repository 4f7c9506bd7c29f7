// Sentence-level text steps: the mark at the end of a text, one sentence per line, and the marks
// at the ends of short lines. Short means fewer words than the word threshold, or, for text with
// CJK characters, fewer of them than the character threshold; a threshold of 0 means never short.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace murmurpad::pipeline {

// Trims the text; a short text loses its final period, a long one without a final mark gets
// "。" (text with Han, kana or Bopomofo) or "."; a text ending in an emoji, in ! , : ; ? or
// their full-width forms, or in "…" keeps its end.
std::string optimize_sentence_end_punctuation(std::string_view text, std::size_t word_threshold,
                                              std::size_t character_threshold);

// One sentence per line, over-long sentences broken further at commas and semicolons. Decimal
// points, path dots and list numbers ("1. ") end no sentence; closing quotes and brackets after
// an end mark stay with their sentence.
std::string split_into_sentence_lines(std::string_view text, std::size_t max_cjk,
                                      std::size_t max_words);

// Removes one final "," "." "。" or "，" from each short line, dropping lines left empty.
std::string trim_short_line_endings(std::string_view text, std::size_t word_threshold,
                                    std::size_t character_threshold);

}  // namespace murmurpad::pipeline
