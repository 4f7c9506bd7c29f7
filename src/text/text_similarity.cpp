/*
 * Scores how far a candidate text keeps to a reference and decides whether to accept it. The
 * reference alone fixes the language, which selects between comparing characters and comparing
 * words; four metrics are then weighted, summed and multiplied by a penalty for too much length,
 * too much change or a lost question. The score is held against the configured threshold, and a
 * failing one may still be marked for validation by a language model. The question pattern is
 * built once and shared between calls.
 */
#include "text/text_similarity.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "text/string_similarity.hpp"
#include "unicode/regex.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::text {
namespace {

constexpr std::array<std::string_view, 108> kQuestionTexts = {
    "吗",     "呢",     "什么",      "怎么",    "为什么", "为何",    "如何",     "哪",
    "哪里",   "哪个",   "几",        "多少",    "what",   "how",     "why",      "when",
    "where",  "who",    "which",     "whom",    "whose",  "can",     "could",    "would",
    "should", "do",     "does",      "did",     "ですか", "ますか",  "なに",     "なぜ",
    "どう",   "どこ",   "だれ",      "いつ",    "何",     "なん",    "どの",     "どれ",
    "뭐",     "무엇",   "어디",      "언제",    "누구",   "왜",      "어떻게",   "예요",
    "입니까", "습니까", "qu'est-ce", "quel",    "quelle", "comment", "pourquoi", "quand",
    "où",     "qui",    "est-ce",    "was",     "wie",    "warum",   "wann",     "wo",
    "wer",    "welche", "welcher",   "welches", "qué",    "cómo",    "por qué",  "cuándo",
    "dónde",  "quién",  "cuál",      "cuáles",  "o que",  "como",    "por que",  "quando",
    "onde",   "quem",   "qual",      "quais",   "что",    "как",     "почему",   "когда",
    "где",    "кто",    "какой",     "какая",   "какое",  "ما",      "كيف",      "لماذا",
    "متى",    "أين",    "من",        "أي",      "?",      "？",      "؟",        "🤔",
    "❓",      "❔",      "⁉️",    "🙋",
};

const unicode::Regex& question_pattern() {
  static const unicode::Regex pattern = [] {
    std::string alternation;
    for (std::string_view text : kQuestionTexts) {
      if (!alternation.empty()) alternation += '|';
      // Escaping is needed because the list holds "?", which would otherwise act as a regex
      // operator.
      alternation += unicode::regex_escape(text);
    }
    return unicode::Regex::fixed("(?i)(" + alternation + ")");
  }();
  return pattern;
}

bool in_range(char32_t c, char32_t lo, char32_t hi) {
  return c >= lo && c <= hi;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [text](std::string_view needle) { return text.find(needle) != text.npos; });
}

bool is_character_kind(SimilarityLanguage language) {
  return language == SimilarityLanguage::Chinese || language == SimilarityLanguage::Japanese ||
         language == SimilarityLanguage::Korean;
}

std::vector<std::u32string> split_words(std::u32string_view chars) {
  std::vector<std::u32string> words;
  std::u32string current;
  for (char32_t c : chars) {
    if (unicode::is_white_space(c)) {
      if (!current.empty()) words.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it must be cleared before it collects the
      // next word.
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// Each distinct word becomes one private-use character, so that the character measures compare
// word sequences.
double word_sequence_similarity(std::u32string_view a, std::u32string_view b) {
  const auto words_a = split_words(a);
  const auto words_b = split_words(b);
  if (words_a.empty() && words_b.empty()) return 1.0;
  // One map serves both texts, so equal words get equal symbols. "the cat sat" and "the dog sat"
  // become 0 1 2 and 0 3 2 above the base, one substitution in three.
  std::map<std::u32string, std::size_t> symbols;
  const auto encode = [&symbols](const std::vector<std::u32string>& words) {
    std::u32string encoded;
    for (const auto& word : words) {
      const std::size_t index = symbols.try_emplace(word, symbols.size()).first->second;
      const std::size_t code = 0xE000 + index;
      encoded.push_back(code > 0x10FFFF ? U'?' : static_cast<char32_t>(code));
    }
    return encoded;
  };
  const std::u32string encoded_a = encode(words_a);
  const std::u32string encoded_b = encode(words_b);
  return character_similarity(encoded_a, encoded_b);
}

// Arabic is compared by character here although token_set splits it into words; Mixed and Unknown
// average the two views.
double edit_distance_metric(SimilarityLanguage language, std::u32string_view a,
                            std::u32string_view b) {
  switch (language) {
    case SimilarityLanguage::Chinese:
    case SimilarityLanguage::Japanese:
    case SimilarityLanguage::Korean:
    case SimilarityLanguage::Arabic:
      return character_similarity(a, b);
    case SimilarityLanguage::Mixed:
    case SimilarityLanguage::Unknown:
      return (character_similarity(a, b) + word_sequence_similarity(a, b)) / 2.0;
    default:
      return word_sequence_similarity(a, b);
  }
}

// Sets drop order and repetition, which the edit metric covers instead. For Chinese, Japanese and
// Korean every character is a token, white space and punctuation included; words elsewhere keep
// their case and attached punctuation, so "Yes" and "yes," differ.
std::set<std::u32string> token_set(SimilarityLanguage language, std::u32string_view chars) {
  if (!is_character_kind(language)) {
    const auto words = split_words(chars);
    return {words.begin(), words.end()};
  }
  std::set<std::u32string> tokens;
  for (char32_t c : chars) tokens.insert(std::u32string(1, c));
  return tokens;
}

std::size_t missing_from(const std::set<std::u32string>& from, const std::set<std::u32string>& in) {
  return static_cast<std::size_t>(std::count_if(
      from.begin(), from.end(), [&in](const auto& token) { return !in.contains(token); }));
}

double jaccard(const std::set<std::u32string>& a, const std::set<std::u32string>& b) {
  const std::size_t shared = a.size() - missing_from(a, b);
  const std::size_t joined = a.size() + b.size() - shared;
  return joined == 0 ? 1.0 : static_cast<double>(shared) / static_cast<double>(joined);
}

double length_ratio_metric(std::size_t reference, std::size_t candidate, double max_ratio) {
  if (reference == 0) return candidate == 0 ? 1.0 : 0.0;
  const double r = static_cast<double>(candidate) / static_cast<double>(reference);
  if (r <= 1.0) return r;
  // Falls from 1 to 0.5 as the candidate grows to the limit, then drops to 0: with a limit of 2, a
  // ratio of 1.5 gives 0.75. A limit of 1 never divides by zero, as no ratio reaches the division
  // then.
  if (r <= max_ratio) return 1.0 - 0.5 * (r - 1.0) / (max_ratio - 1.0);
  return 0.0;
}

double question_metric(bool reference_asks, bool candidate_asks) {
  if (reference_asks == candidate_asks) return 1.0;
  return reference_asks ? 0.0 : 0.5;
}

struct Penalty {
  double factor = 1.0;
  std::optional<RejectionReason> reason;
};

Penalty penalty(const SimilarityConfig& config, std::size_t reference_length,
                std::size_t candidate_length, double change_rate, bool question_lost) {
  const double change_threshold = config.change_rate_threshold;
  // Exceeds 1 while the change rate is below the threshold, so it may be applied only behind the
  // tests below. With a threshold of 0.5, a rate of 0.75 gives 0.8 and the floor of 0.4 is reached
  // at 1.25.
  const double change_factor =
      std::max(1.0 - 0.4 * (change_rate - change_threshold) / change_threshold, 0.4);
  const double max_ratio = config.max_length_ratio;
  const double ratio = static_cast<double>(candidate_length) /
                       static_cast<double>(std::max<std::size_t>(reference_length, 1));
  Penalty p;
  // Penalties multiply but one reason survives, the last assigned: a lost question outranks
  // length, and length outranks change. With the polish limits, a length ratio of 3 gives 0.75, a
  // change rate of 0.75 makes it 0.6 and a lost question leaves 0.12.
  if (ratio > max_ratio) {
    p.factor = std::max(1.0 - 0.5 * (ratio - max_ratio) / max_ratio, 0.3);
    p.reason = RejectionReason::ExcessiveLength;
    if (change_rate > change_threshold) p.factor *= change_factor;
  } else if (change_rate > change_threshold) {
    p.factor = change_factor;
    p.reason = RejectionReason::ExcessiveChange;
  }
  if (question_lost) {
    p.factor *= 0.2;
    p.reason = RejectionReason::QuestionToStatement;
  }
  return p;
}

}  // namespace

SimilarityLanguage detect_similarity_language(std::string_view text) {
  const std::u32string chars = unicode::to_utf32(text);
  if (chars.empty()) return SimilarityLanguage::Unknown;
  const auto count = [&chars](char32_t lo, char32_t hi) {
    return static_cast<std::size_t>(std::count_if(
        chars.begin(), chars.end(), [lo, hi](char32_t c) { return in_range(c, lo, hi); }));
  };
  const auto dominant = [&](char32_t lo, char32_t hi) {
    // The share is taken over all characters, spaces included, and must exceed 0.3, so 3 Han
    // characters in 10 are not dominant.
    return static_cast<double>(count(lo, hi)) / static_cast<double>(chars.size()) > 0.3;
  };
  // One kana or Hangul character decides, and kana must be tested before Han because Japanese text
  // can contain both.
  if (count(0x3040, 0x30FF) > 0) return SimilarityLanguage::Japanese;
  if (count(0xAC00, 0xD7AF) > 0) return SimilarityLanguage::Korean;
  if (dominant(0x4E00, 0x9FFF)) return SimilarityLanguage::Chinese;
  if (dominant(0x0600, 0x06FF)) return SimilarityLanguage::Arabic;
  if (dominant(0x0400, 0x04FF)) return SimilarityLanguage::Russian;

  // Plain substring tests, not word tests: they are a rough hint only.
  const std::string lower = unicode::to_lower(text);
  // The first list with a hit wins, so the order of these tests ranks the languages.
  if (contains_any(lower, {"qu'est-ce", "c'est", "est-ce", "n'est", "qu'il"})) {
    return SimilarityLanguage::French;
  }
  if (contains_any(lower, {"ist", "sind", "haben", "werden", "der", "die", "das"})) {
    return SimilarityLanguage::German;
  }
  if (contains_any(lower, {"es", "está", "son", "están", "qué", "cómo"})) {
    return SimilarityLanguage::Spanish;
  }
  if (contains_any(lower, {"é", "está", "são", "estão", "o que", "como"})) {
    return SimilarityLanguage::Portuguese;
  }
  const bool has_ascii_letter = std::any_of(chars.begin(), chars.end(), [](char32_t c) {
    return in_range(c, 'a', 'z') || in_range(c, 'A', 'Z');
  });
  if (count(0x4E00, 0x9FFF) > 0 && has_ascii_letter) return SimilarityLanguage::Mixed;
  // Remaining text with a word in it, even digits alone, counts as English; only white space gives
  // Unknown.
  return split_words(chars).empty() ? SimilarityLanguage::Unknown : SimilarityLanguage::English;
}

bool looks_like_question(std::string_view text) {
  return question_pattern().is_match(text);
}

// The four weights add up to 1, so two equal texts score 1 up to rounding.
SimilarityConfig polish_similarity_config(float threshold) {
  SimilarityConfig config;
  config.threshold = threshold;
  config.max_length_ratio = 2.0F;
  config.change_rate_threshold = 0.5F;
  config.edit_distance_weight = 0.4F;
  config.token_overlap_weight = 0.3F;
  config.length_ratio_weight = 0.2F;
  config.question_pattern_weight = 0.1F;
  return config;
}

SimilarityResult compute_text_similarity(const SimilarityConfig& config, std::string_view reference,
                                         std::string_view candidate) {
  const std::u32string a = unicode::to_utf32(reference);
  const std::u32string b = unicode::to_utf32(candidate);
  SimilarityResult result;
  // The candidate is split by the reference's language too, otherwise the token sets would not be
  // comparable.
  result.language = detect_similarity_language(reference);

  const auto tokens_a = token_set(result.language, a);
  const auto tokens_b = token_set(result.language, b);
  const bool reference_asks = looks_like_question(reference);
  const bool candidate_asks = looks_like_question(candidate);
  const double edit = edit_distance_metric(result.language, a, b);
  const double overlap = jaccard(tokens_a, tokens_b);
  const double length = length_ratio_metric(a.size(), b.size(), config.max_length_ratio);
  const double question = question_metric(reference_asks, candidate_asks);
  // A replaced token counts twice, once lost and once added: one of four words changed gives 2 / 4
  // = 0.5, and the rate can pass 1. The divisor is at least 1 for an empty reference.
  const double change =
      static_cast<double>(missing_from(tokens_a, tokens_b) + missing_from(tokens_b, tokens_a)) /
      static_cast<double>(std::max<std::size_t>(tokens_a.size(), 1));
  result.metrics = {static_cast<float>(edit), static_cast<float>(overlap),
                    static_cast<float>(length), static_cast<float>(question),
                    static_cast<float>(change)};

  const Penalty p = penalty(config, a.size(), b.size(), change, reference_asks && !candidate_asks);
  // "we met last monday" against "we met last friday" has edit 0.817, overlap 0.6 and the other
  // two at 1; with the polish weights that is 0.807, unpenalised because a change rate of 0.5 is
  // not above the limit.
  const double weighted =
      config.edit_distance_weight * edit + config.token_overlap_weight * overlap +
      config.length_ratio_weight * length + config.question_pattern_weight * question;
  result.score = static_cast<float>(weighted * p.factor);
  result.is_valid = result.score >= config.threshold;
  const bool below = result.score < config.threshold;
  // Recorded for failing scores only, so a penalty that still leaves a passing score is not
  // reported as a reason.
  if (below) result.rejection_reason = p.reason;
  // A lost question scores at most 0.9 * 0.2 = 0.18 with the polish weights, so it can qualify
  // only through the second branch, which asks for close wording and a changed question state.
  result.needs_llm_validation =
      below && (result.score >= 0.3f ||
                (p.reason.has_value() && result.metrics.edit_distance > 0.5f &&
                 result.metrics.token_overlap > 0.4f && result.metrics.question_pattern < 1.0f));
  return result;
}

std::string_view similarity_language_name(SimilarityLanguage language) {
  // Indexed by the enum's numeric value, so the names must keep the enumerators' order.
  static constexpr std::array<std::string_view, 12> kNames = {
      "Chinese", "English",    "Japanese", "Korean", "French", "German",
      "Spanish", "Portuguese", "Russian",  "Arabic", "Mixed",  "Unknown"};
  return kNames[static_cast<std::size_t>(language)];
}

std::string_view rejection_reason_name(RejectionReason reason) {
  static constexpr std::array<std::string_view, 4> kNames = {
      "QuestionToStatement", "ExcessiveChange", "ExcessiveLength", "BelowThreshold"};
  return kNames[static_cast<std::size_t>(reason)];
}

}  // namespace murmurpad::text
