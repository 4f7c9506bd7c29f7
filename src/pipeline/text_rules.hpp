// The text steps that depend on the user's settings: the language gate of the normalisation,
// normalisation with filler-word removal, and the replacement rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurpad::pipeline {

// Normalisation is for Chinese or automatic targets: with the flag set, true without a target
// and for "", "auto", "zh…", "chinese…", "中文", "简体中文" and "繁体中文" (trimmed, lower-cased).
bool is_chinese_or_auto_target(std::optional<std::string_view> target, bool enabled);

struct FillerWordSettings {
  std::vector<std::string> words;
  bool case_insensitive = true;
};

// The user's filler words ("custom_filler_words.txt"), or when that list is empty or cannot be
// read the built-in words for the language of `text`, with the setting
// filler_words_case_insensitive (true when it cannot be read).
FillerWordSettings read_filler_word_settings(std::string_view text);

// Normalises the transcript when `normalise` is set, removes the filler words of the settings
// when `remove_fillers` is set, then spaces CJK from Latin text, trims and collapses spaces.
std::string normalize_and_remove_fillers(std::string_view text, bool normalise,
                                         bool remove_fillers);

// Removes hallucinated phrases, then applies the rules of "text_replacements.txt" (case-
// insensitively when the settings say so). `stage` names the step in the log line only.
std::string apply_replacement_rules(std::string_view text, std::string_view stage);

}  // namespace murmurpad::pipeline
