// Simplified and Traditional Chinese: telling the two scripts apart by marker characters, and
// converting Simplified text to Traditional for users whose language setting asks for it.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "text/conversion_trie.hpp"

namespace murmurpad::text {

enum class ChineseVariant { simplified, traditional, mixed, undetermined };

// Frequent characters whose Simplified and Traditional forms differ. A few characters are
// written the same in both scripts and stand in both sets.
struct VariantMarkerSets {
  std::unordered_set<char32_t> simplified;
  std::unordered_set<char32_t> traditional;
};
const VariantMarkerSets& variant_marker_sets();

struct VariantDetection {
  ChineseVariant variant = ChineseVariant::undetermined;
  float ratio = 0;  // 0..1: how strongly the markers back the variant
};
VariantDetection detect_chinese_variant(const VariantMarkerSets& markers, std::string_view text);

// True for codes naming Traditional Chinese: "zh-hant", or any code holding "zh-hant", "zh-tw",
// "zh-hk" or "zh-mo", after trimming and ASCII lower-casing (so the underscore form "zh_TW"
// does not count).
bool asks_for_traditional_chinese(std::string_view language_code);

// The text in Traditional characters when the code asks for Traditional Chinese and the text is
// Simplified or mixed; otherwise the text unchanged.
std::string convert_chinese_variant(std::string_view text, std::string_view language_code);

// The OpenCC Simplified-to-Traditional phrases and characters, built on first use.
const ConversionTrie& traditional_dictionary();

}  // namespace murmurpad::text
