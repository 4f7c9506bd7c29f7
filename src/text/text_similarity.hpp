// How far a candidate text keeps the content of a reference text: used to accept or reject an
// AI-polished transcript (the transcript is the reference) and to catch a model that repeats its
// prompt instead of answering.
#pragma once

#include <optional>
#include <string_view>

namespace murmurpad::text {

struct SimilarityConfig {
  float threshold = 0.5f;
  float max_length_ratio = 2.0f;
  float change_rate_threshold = 0.5f;
  float edit_distance_weight = 0.4f;
  float token_overlap_weight = 0.3f;
  float length_ratio_weight = 0.2f;
  float question_pattern_weight = 0.1f;
};

enum class SimilarityLanguage {
  Chinese,
  English,
  Japanese,
  Korean,
  French,
  German,
  Spanish,
  Portuguese,
  Russian,
  Arabic,
  Mixed,
  Unknown,
};

enum class RejectionReason {
  QuestionToStatement,
  ExcessiveChange,
  ExcessiveLength,
  BelowThreshold
};

struct SimilarityMetrics {
  float edit_distance = 0;
  float token_overlap = 0;
  float length_ratio = 0;
  float question_pattern = 0;
  float change_rate = 0;
};

struct SimilarityResult {
  float score = 0;
  bool is_valid = false;
  SimilarityMetrics metrics;
  SimilarityLanguage language = SimilarityLanguage::Unknown;
  bool needs_llm_validation = false;
  std::optional<RejectionReason> rejection_reason;  // only when score < threshold
};

// The check that guards polished dictations (and the prompt editor's trial run): this threshold
// with a length ratio of at most 2, a change rate of at most 0.5 and the weights 0.4, 0.3, 0.2 and
// 0.1.
SimilarityConfig polish_similarity_config(float threshold);

SimilarityResult compute_text_similarity(const SimilarityConfig& config, std::string_view reference,
                                         std::string_view candidate);

// The kind of text, from its scripts and a few function words; decides whether the comparison
// works on characters or on words.
SimilarityLanguage detect_similarity_language(std::string_view text);

// True when the text reads as a question: a question mark or a question word of one of the
// supported languages anywhere in it (no word boundaries: "show" holds "how").
bool looks_like_question(std::string_view text);

// The serialised names ("Chinese", "ExcessiveChange", ...).
std::string_view similarity_language_name(SimilarityLanguage language);
std::string_view rejection_reason_name(RejectionReason reason);

}  // namespace murmurpad::text
