/*
 * Classifies text as Simplified, Traditional, mixed or undetermined by the share of its Han
 * characters that are markers of either script, and rewrites it in Traditional characters through
 * a dictionary trie. Conversion passes three gates in turn: the language code, the detected
 * variant and the strength of that detection. Marker sets and dictionary are function-local
 * statics, so text that fails the first gate builds neither.
 */
#include "text/chinese_variant.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "text/opencc_tables.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::text {
namespace {

// Position i of the Traditional list is the Traditional form of position i of the Simplified one.
constexpr std::u32string_view kSimplifiedMarkers =
    U"国学们会无边东车长开门问间闭闪闷关兴让礼务动劳医区协压厌历厉厂卫参戏观欢权欧归当录彻尔尘尝尧"
    U"层届岁岛岗岭巩帅师帐帘帜带帮常帻干并广庆库应庙废廉异弃张弥弯弹强个为来对说过时后么现点从业与"
    U"体见进实还经发头处变给题农产认台种机际系总继报议术导将级华备适质选标较许极双响确资态护测项团"
    U"离传环营独亿圆优电图纪语结义克龙乌须战势决宝证设调统专坚争显运奖练获汇称贵费类风养购评词渐诉"
    U"临众转听举补审执检远扩验惊紧余辆险难仅奋杀签简齐杂铁顾触趋规负写赵刘齐袁办";
constexpr std::u32string_view kTraditionalMarkers =
    U"國學們會無邊東車長開門問間閉閃悶關興讓禮務動勞醫區協壓厭曆厲廠衛參戲觀歡權歐歸當錄徹爾塵嘗堯"
    U"層屆歲島崗嶺鞏帥師帳簾幟帶幫常幘幹並廣慶庫應廟廢廉異棄張彌彎彈強個為來對說過時後麼現點從業與"
    U"體見進實還經發頭處變給題農產認臺種機際係總繼報議術導將級華備適質選標較許極雙響確資態護測項團"
    U"離傳環營獨億圓優電圖紀語結義剋龍烏鬚戰勢決寶證設調統專堅爭顯運獎練獲匯稱貴費類風養購評詞漸訴"
    U"臨眾轉聽舉補審執檢遠擴驗驚緊餘輛險難僅奮殺簽簡齊雜鐵顧觸趨規負寫趙劉齊袁辦";
// Counts characters, not bytes, so a character dropped from one list stops the build, though two
// swapped ones would not.
static_assert(kSimplifiedMarkers.size() == kTraditionalMarkers.size());

constexpr std::array<std::pair<char32_t, char32_t>, 6> kHanRanges = {{
    {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},
    {0xF900, 0xFAFF},
    {0x20000, 0x2A6DF},
    {0x2A700, 0x2CEAF},
    {0x2F800, 0x2FA1F},
}};

bool is_han(char32_t c) {
  return std::any_of(kHanRanges.begin(), kHanRanges.end(),
                     [c](const auto& range) { return c >= range.first && c <= range.second; });
}

constexpr float kVariantShare = 0.02f;
constexpr float kMixedShare = 0.01f;
constexpr float kConversionShare = 0.01f;

}  // namespace

const VariantMarkerSets& variant_marker_sets() {
  static const VariantMarkerSets sets{
      {kSimplifiedMarkers.begin(), kSimplifiedMarkers.end()},
      {kTraditionalMarkers.begin(), kTraditionalMarkers.end()},
  };
  return sets;
}

VariantDetection detect_chinese_variant(const VariantMarkerSets& markers, std::string_view text) {
  const std::u32string chars = unicode::to_utf32(text);
  std::size_t han = 0;
  std::size_t simplified = 0;
  std::size_t traditional = 0;
  for (char32_t c : chars) {
    if (!is_han(c)) continue;
    ++han;
    if (markers.simplified.contains(c)) ++simplified;
    if (markers.traditional.contains(c)) ++traditional;
  }
  if (han == 0) return {ChineseVariant::undetermined, 0};

  const auto share = [](std::size_t part, std::size_t whole) {
    return std::min(static_cast<float>(part) / static_cast<float>(whole), 1.0f);
  };
  const float ra = share(simplified, han);
  const float rb = share(traditional, han);
  // With markers from one script at most, 2% of the Han characters must be markers: 3 Simplified
  // ones in 100 give simplified at 0.03, 1 in 100 gives undetermined. The undetermined ratio is
  // then the Han share of the whole text, not a marker share.
  if (simplified == 0 || traditional == 0) {
    if (ra >= kVariantShare) return {ChineseVariant::simplified, ra};
    if (rb >= kVariantShare) return {ChineseVariant::traditional, rb};
    return {ChineseVariant::undetermined, share(han, chars.size())};
  }
  // Both scripts occur here, so a variant always comes out: 5 Simplified and 3 Traditional markers
  // in 100 Han characters give mixed at 0.04, but 5 and 1 give simplified at 0.05 because 0.01 is
  // not above the limit. Equal weak shares go to Traditional.
  if (ra > kMixedShare && rb > kMixedShare) {
    return {ChineseVariant::mixed, std::min((ra + rb) / 2, 1.0f)};
  }
  if (ra <= rb) return {ChineseVariant::traditional, rb};
  return {ChineseVariant::simplified, ra};
}

bool asks_for_traditional_chinese(std::string_view language_code) {
  const std::string code = unicode::ascii_lower(unicode::trim(language_code));
  for (std::string_view part : {"zh-hant", "zh-tw", "zh-hk", "zh-mo"}) {
    if (code.find(part) != std::string::npos) return true;
  }
  return false;
}

const ConversionTrie& traditional_dictionary() {
  // Phrases first, so that a character entry can never hide a phrase of the same key.
  static const ConversionTrie dictionary = [] {
    ConversionTrie trie;
    trie.load_opencc_text(opencc_phrase_table());
    trie.load_opencc_text(opencc_character_table());
    return trie;
  }();
  return dictionary;
}

std::string convert_chinese_variant(std::string_view text, std::string_view language_code) {
  if (!asks_for_traditional_chinese(language_code) || text.empty()) return std::string(text);
  const VariantDetection detected = detect_chinese_variant(variant_marker_sets(), text);
  const bool convertible =
      detected.variant == ChineseVariant::simplified || detected.variant == ChineseVariant::mixed;
  // The ratio test matters only when both scripts occur: 2 Simplified markers and 1 Traditional in
  // 400 Han characters are called simplified at 0.005 and left alone, whereas one-sided and mixed
  // results already exceed the limit.
  if (!convertible || detected.ratio < kConversionShare) return std::string(text);
  return traditional_dictionary().convert(text);
}

}  // namespace murmurpad::text
