/*
 * Reads the user's settings afresh on each call and applies them to a text, with a fallback
 * wherever a setting or list cannot be read. Filler removal and replacement rules share one
 * engine, remove_filler_words, and differ in the word list and in what runs around it. Fillers may
 * be preceded by normalisation and are followed by spacing; replacements are preceded by the
 * removal of hallucinated phrases.
 */
#include "pipeline/text_rules.hpp"

#include "core/boolean_settings.hpp"
#include "core/config_dir.hpp"
#include "core/filler_words.hpp"
#include "core/language_settings.hpp"
#include "core/text_replacements.hpp"
#include "log/log.hpp"
#include "pipeline/filler_word_removal.hpp"
#include "pipeline/hallucination_phrases.hpp"
#include "pipeline/line_breaks.hpp"
#include "pipeline/log_targets.hpp"
#include "pipeline/text_edits.hpp"
#include "pipeline/transcript_normalization.hpp"
#include "text/dictation_language.hpp"
#include "unicode/text.hpp"

namespace murmurpad::pipeline {
namespace {

// No config directory and an unreadable setting both give an empty result, so callers choose the
// default.
std::optional<bool> read_setting(core::BooleanSetting setting) {
  const auto dir = core::resolve_app_config_dir();
  if (!dir) return std::nullopt;
  const auto value = core::read_boolean_setting(*dir, setting);
  return value ? std::optional<bool>(*value) : std::nullopt;
}

// Removing a phrase leaves the marks and spaces that stood around it.
std::string remove_hallucinations(std::string_view text) {
  if (unicode::trim(text).empty()) return std::string(text);
  std::string out(text);
  // Tidying runs only after a real removal; otherwise text without such phrases would have its own
  // commas and marks altered.
  bool removed = false;
  for (const unicode::Regex& pattern : hallucination_phrase_patterns()) {
    // Each pattern works on what the earlier ones left, so it can match text that a removal has
    // just joined.
    std::string next = pattern.replace_all(out, "");
    if (next != out) removed = true;
    out = std::move(next);
  }
  if (!removed) return out;
  out = tidy_commas(out);
  // The lists differ on purpose of position: a leading "。" is an orphan, while a final "。" still
  // closes the sentence, so "。你好。" becomes "你好。". The view points into out, which must stay
  // unchanged until the return.
  const std::string_view tidied =
      strip_affixes(unicode::trim(out), {" ", "、", "。", "，"}, {" ", ",", "，"});
  return collapse_repeated_punctuation(collapse_space_runs(tidied));
}

// The input language, or the one detected in the text when it is automatic or cannot be read.
std::string text_language(std::string_view text) {
  const Result<std::string> input = core::read_input_language();
  // A failed read becomes an empty code and so takes the detection path below.
  const std::string code = input ? unicode::to_lower(unicode::trim(*input)) : std::string();
  if (code.empty() || code == "auto") return text::detect_dictation_language(text);
  return code;
}

}  // namespace

bool is_chinese_or_auto_target(std::optional<std::string_view> target, bool enabled) {
  if (!enabled) return false;
  if (!target) return true;
  // " ZH-TW " becomes "zh-tw" and passes by its prefix.
  const std::string code = unicode::to_lower(unicode::trim(*target));
  return code.empty() || code == "auto" || code.starts_with("zh") || code == "中文" ||
         code.starts_with("chinese") || code == "简体中文" || code == "繁体中文";
}

FillerWordSettings read_filler_word_settings(std::string_view text) {
  FillerWordSettings settings;
  if (auto words = core::read_custom_filler_words(); words && !words->empty()) {
    settings.words = std::move(*words);
  } else {
    // The language is worked out only here, as a custom list applies whatever the language.
    settings.words = core::builtin_filler_words_for_text(text_language(text));
  }
  settings.case_insensitive =
      read_setting(core::BooleanSetting::filler_words_case_insensitive).value_or(true);
  return settings;
}

std::string normalize_and_remove_fillers(std::string_view text, bool normalise,
                                         bool remove_fillers) {
  std::string out = normalise ? normalize_transcript_text(text) : std::string(text);
  if (remove_fillers) {
    // The language fallback sees the text after normalisation, not the raw input.
    const FillerWordSettings fillers = read_filler_word_settings(out);
    out = remove_filler_words(out, fillers.words, fillers.case_insensitive);
  }
  // Runs after the removal, which can bring CJK and Latin characters together, and runs even with
  // both flags off.
  out = insert_cjk_latin_spaces(out);
  return collapse_space_runs(unicode::trim(out));
}

std::string apply_replacement_rules(std::string_view text, std::string_view stage) {
  std::string out = remove_hallucinations(text);
  const auto rules = core::read_text_replacements();
  // Hallucinated phrases are already gone at this point, even when there are no rules to apply.
  if (!rules || rules->empty()) return out;
  // Falls back to the filler-word setting, then to true, but only when a value cannot be read: a
  // stored false stands.
  const bool case_insensitive =
      read_setting(core::BooleanSetting::text_replacement_case_insensitive)
          .or_else([] { return read_setting(core::BooleanSetting::filler_words_case_insensitive); })
          .value_or(true);
  std::string replaced = remove_filler_words(out, *rules, case_insensitive);
  if (replaced != out) {
    log::info(kResultProcessorTarget, "📝 [TextReplace] " + std::string(stage) + "文本替换已应用 (" +
                                          std::to_string(rules->size()) + "条规则): '" + out +
                                          "' -> '" + replaced + "'");
  }
  return replaced;
}

}  // namespace murmurpad::pipeline
