/*
 * Maps a style id to a prompt family and the family to its Chinese or English text. Several ids
 * can share a family, so editing one text may change several styles. The same mapping serves to
 * recognise a prompt that is still a default.
 */
#include "styles/default_style_prompts.hpp"

#include <array>
#include <string>
#include <utility>

#include "styles/prompt_texts.hpp"
#include "unicode/text.hpp"

namespace murmurpad::styles {
namespace {

using prompts::Family;

// The size must equal the number of rows: a larger one would add a pair with an empty id, which an
// empty style id would then match.
constexpr std::array<std::pair<std::string_view, Family>, 15> kFamilies{{
    {"personal_formal", Family::PersonalStrong},
    {"work_formal", Family::WorkStrong},
    {"email_excited", Family::EmailStrong},
    {"personal_casual", Family::CasualFidelity},
    {"work_casual", Family::CasualFidelity},
    {"email_casual", Family::CasualFidelity},
    {"other_casual", Family::CasualFidelity},
    {"personal_energetic", Family::UpbeatEmoji},
    {"work_excited", Family::ExpressiveFidelity},
    {"other_excited", Family::ExpressiveFidelity},
    {"email_formal", Family::EmailComposition},
    {"other_formal", Family::FidelityEditor},
    {"coding", Family::VibeCoding},
    {"coding_plain", Family::VibeCodingPlain},
    {"coding_docs", Family::SpecDriven},
}};

std::optional<Family> family_of(std::string_view style_id) {
  for (const auto& [id, family] : kFamilies) {
    if (id == style_id) return family;
  }
  return std::nullopt;
}

}  // namespace

bool prompt_language_is_chinese(std::optional<std::string_view> language) {
  // A missing language means Chinese, but an empty one falls through to English. " ZH-cn" and
  // "Simplified Chinese" both give true, "en" gives false.
  if (!language) return true;
  const std::string lower = unicode::ascii_lower(unicode::trim(*language));
  if (lower.size() >= 2 && lower.starts_with("zh")) return true;
  return lower.find("chinese") != std::string::npos || lower.find("hans") != std::string::npos ||
         lower.find("hant") != std::string::npos;
}

std::optional<std::string_view> default_style_prompt(std::string_view style_id,
                                                     std::optional<std::string_view> language) {
  const std::optional<Family> family = family_of(style_id);
  if (!family) return std::nullopt;
  return prompt_language_is_chinese(language) ? prompts::chinese(*family)
                                              : prompts::english(*family);
}

bool is_default_style_prompt(std::string_view style_id, std::string_view prompt) {
  const std::optional<Family> family = family_of(style_id);
  if (!family) return false;
  const std::string_view trimmed = unicode::trim(prompt);
  // Both versions are compared whatever the current language, so a default survives a language
  // switch as a default.
  return trimmed == unicode::trim(prompts::chinese(*family)) ||
         trimmed == unicode::trim(prompts::english(*family));
}

}  // namespace murmurpad::styles
