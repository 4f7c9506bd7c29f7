/*
 * Compares base codes first, then applies a second test: detector confidence for most languages,
 * the script variant for Chinese. A false answer leaves the text to be translated.
 */
#include "pipeline/language_match.hpp"

#include <algorithm>

#include "text/chinese_variant.hpp"
#include "text/language_detector.hpp"
#include "unicode/text.hpp"

namespace murmurpad::pipeline {
namespace {

// Not applied to Chinese targets.
constexpr float kMinimumConfidence = 0.3f;
constexpr float kMinimumScriptShare = 0.05f;

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

std::string language_base_code(std::string_view code) {
  std::string normalised = unicode::ascii_lower(unicode::trim(code));
  std::replace(normalised.begin(), normalised.end(), '_', '-');
  // Without a "-", find gives npos and substr keeps the whole code, so "en" stays "en".
  return normalised.substr(0, normalised.find('-'));
}

bool is_text_in_target_language(std::string_view text, std::string_view target) {
  const std::string target_base = language_base_code(target);
  if (target_base.empty() || target_base == "auto") return false;
  const text::LanguageGuess guess = text::detect_language_with_confidence(text);
  // The detector's code is reduced the same way, so a regional code still matches its base.
  if (language_base_code(guess.code) != target_base) return false;
  if (target_base != "zh") return guess.confidence >= kMinimumConfidence;

  // The base code has lost the script, so the full target is searched: "zh_TW" becomes "zh_tw",
  // which contains "tw".
  const std::string code = unicode::to_lower(unicode::trim(target));
  const text::VariantDetection script =
      text::detect_chinese_variant(text::variant_marker_sets(), text);
  // Tested before the simplified names, so "zh-Hant-CN" asks for traditional.
  if (contains(code, "hant") || contains(code, "tw")) {
    return script.variant == text::ChineseVariant::traditional &&
           script.ratio >= kMinimumScriptShare;
  }
  if (contains(code, "hans") || contains(code, "cn")) {
    return script.variant == text::ChineseVariant::simplified &&
           script.ratio >= kMinimumScriptShare;
  }
  // A plain "zh" accepts either script.
  return true;
}

}  // namespace murmurpad::pipeline
