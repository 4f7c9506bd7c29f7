/*
 * Builds the initial styles from one constant table. Each row gives what differs between styles, a
 * Profile stands for a shared set of text-processing values, and style_of merges both with
 * settings that are the same for all rows. The prompt is fetched by the row's id and the source
 * text is derived from its example, so neither is stored in the table.
 */
#include "styles/builtin_styles.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "styles/default_style_prompts.hpp"
#include "styles/example_source_text.hpp"

namespace murmurpad::styles {
namespace {

// Names a set of text-processing values, not a tone: the three "Excited!" styles use Formal as
// well and differ from the formal ones in tagline, temperature, example and prompt.
enum class Profile { Formal, Casual, Upbeat, Coding, Spec };

// Looks up the numbers of a profile and copies them field by field, so a StyleTextProcessing field
// that is not named here keeps its own default. For example, Upbeat yields no capitals, line
// breaks on with limits of 2 words and 3 CJK, and both punctuation thresholds at 100.
StyleTextProcessing processing_of(Profile profile) {
  struct Row {
    std::optional<bool> capitalize;
    std::optional<bool> line_breaks_enabled;
    // The cases below fill these by position, so reordering them would swap limits without a
    // compile error.
    std::uint32_t max_words, max_cjk, word_threshold, character_threshold;
  };
  // Starts with unset options and zeros, so the values are defined even if no case matches.
  Row row{};
  switch (profile) {
    // Line breaks are left unset here, which is a different state from the explicit false of
    // Coding.
    case Profile::Formal: row = {true, std::nullopt, 10, 18, 0, 0}; break;
    case Profile::Casual: row = {false, true, 10, 20, 20, 50}; break;
    case Profile::Upbeat: row = {false, true, 2, 3, 100, 100}; break;
    case Profile::Coding: row = {false, false, 10, 18, 50, 80}; break;
    case Profile::Spec: row = {true, true, 10, 18, 0, 0}; break;
  }
  StyleTextProcessing t;
  t.capitalize = row.capitalize;
  t.line_breaks_enabled = row.line_breaks_enabled;
  t.line_breaks_max_words = row.max_words;
  t.line_breaks_max_cjk = row.max_cjk;
  t.punctuation_word_threshold = row.word_threshold;
  t.punctuation_character_threshold = row.character_threshold;
  return t;
}

// The rows of kRows are written by position, so a new field belongs at the end or has to be added
// to every row. The views refer to string literals, which live as long as the program.
struct BuiltinRow {
  std::string_view id;
  SceneType type;
  std::string_view name, color, tagline;
  std::uint32_t order;
  float temperature;
  Profile profile;
  std::string_view example;
};

constexpr std::string_view kFormal = "Caps + Punctuation";
constexpr std::string_view kCasual = "No Caps + Less punctuation";
constexpr std::string_view kExcited = "Caps + More exclamations";

// Shared by the row's example only; the excited variant differs in its final mark and is spelled
// out in its own row.
constexpr std::string_view kWorkFormal =
    "Hey, when you get a moment, can we sync up on the project timeline?";
constexpr std::string_view kEmailFormal =
    "Hi Jordan,\n\nThanks for your help with the presentation. I really appreciate your "
    "feedback.\n\nBest,\nSam";
constexpr std::string_view kOtherFormal =
    "Just finished reading that book you recommended.\n\nThe ending really surprised me. Can't "
    "wait to discuss it with you.";

// The order number restarts at 0 for each type and is unique only within it: email_formal,
// email_casual and email_excited have 0, 1 and 2. An id must also appear in the catalogue of
// default prompts, otherwise its style starts with an empty prompt. The defaults chosen by
// builtin_default_style_id refer to these ids too, so renaming one means changing all three
// places.
const BuiltinRow kRows[] = {
    {"personal_formal", SceneType::Personal, "Formal.", "#10b981", kFormal, 0, 0.5f,
     Profile::Formal, "Hey, I just saw the new movie trailer! Let me know what you think."},
    {"personal_casual", SceneType::Personal, "Casual", "#22c55e", kCasual, 1, 1.0f,
     Profile::Casual, "hey I just saw the new movie trailer! let me know what you think"},
    {"personal_energetic", SceneType::Personal, "Upbeat ✨", "#4ade80", "No Caps + Emoji", 2,
     1.0f, Profile::Upbeat, "hey i just saw the new movie trailer 😊\nlet me know what you think"},
    {"work_formal", SceneType::Work, "Formal.", "#7c3aed", kFormal, 0, 0.5f, Profile::Formal,
     kWorkFormal},
    {"work_casual", SceneType::Work, "Casual", "#8b5cf6", kCasual, 1, 1.0f, Profile::Casual,
     "hey when you get a moment can we sync up on the project timeline"},
    {"work_excited", SceneType::Work, "Excited!", "#a78bfa", kExcited, 2, 1.0f, Profile::Formal,
     "Hey, when you get a moment, can we sync up on the project timeline!"},
    {"coding", SceneType::Coding, "Vibe Coding", "#A6E22E", "Smart casing from context", 0, 0.5f,
     Profile::Coding,
     "1. define `userId` and `sessionToken`\n2. fetch `userProfile` from the API\n3. validate "
     "`email_address`\n4. update `cacheEntry`"},
    {"coding_docs", SceneType::Coding, "Spec-Driven", "#66D9EF", "Summarize & structure", 1, 0.5f,
     Profile::Spec,
     "## Requirements\n- Add an export button.\n\n## Scope & Boundaries\n- Admins only.\n\n"
     "## Interfaces\n- POST /export triggers the export download.\n\n## Acceptance Criteria\n"
     "- The download starts successfully.\n\n## Non-Functional Requirements\n"
     "- Export completes within 5 seconds."},
    {"email_formal", SceneType::Email, "Formal.", "#2563eb", kFormal, 0, 0.5f, Profile::Formal,
     kEmailFormal},
    {"email_casual", SceneType::Email, "Casual", "#3b82f6", kCasual, 1, 1.0f, Profile::Casual,
     "hi Jordan, thanks for your help with the presentation. I really appreciate your "
     "feedback.\n\nbest,\nSam"},
    {"email_excited", SceneType::Email, "Excited!", "#60a5fa", kExcited, 2, 1.0f, Profile::Formal,
     "Hi Jordan,\n\nThanks for your help with the presentation. I really appreciate your "
     "feedback!\n\nBest,\nSam"},
    {"other_formal", SceneType::Other, "Formal.", "#f59e0b", kFormal, 0, 0.5f, Profile::Formal,
     kOtherFormal},
    {"other_casual", SceneType::Other, "Casual", "#f97316", kCasual, 1, 1.0f, Profile::Casual,
     "just finished reading that book you recommended\n\nthe ending really surprised me. can't "
     "wait to discuss it with you"},
    {"other_excited", SceneType::Other, "Excited!", "#ef4444", kExcited, 2, 1.0f, Profile::Formal,
     "Just finished reading that book you recommended.\n\nThe ending really surprised me. Can't "
     "wait to discuss it with you!"},
};

Style style_of(const BuiltinRow& row) {
  Style s;
  s.id = row.id;
  s.type_id = row.type;
  s.name = row.name;
  s.color = row.color;
  s.tagline = row.tagline;
  s.example_text = row.example;
  s.example_source_text = derive_example_source_text(row.example, true);
  s.order = row.order;
  s.is_builtin = true;
  s.ai_polishing.enabled = true;
  s.ai_polishing.use_style_model = false;
  s.ai_polishing.provider = "groq";
  s.ai_polishing.temperature = row.temperature;
  // No language is passed, which selects the Chinese version. The empty fallback applies only to
  // an id that the prompt catalogue does not know; every id in the table is known there.
  s.ai_polishing.prompt = std::string(default_style_prompt(row.id, std::nullopt).value_or(""));
  s.ai_polishing.context_rounds = 3;
  s.ai_polishing.min_words = 1;
  s.ai_polishing.similarity_threshold = 0.25f;
  s.ai_polishing.check_similarity = false;
  s.text_processing = processing_of(row.profile);
  return s;
}

}  // namespace

// Builds new Style values on each call, so a caller may change its list without affecting a later
// one.
std::vector<Style> builtin_styles() {
  std::vector<Style> styles;
  styles.reserve(std::size(kRows));
  for (const BuiltinRow& row : kRows) styles.push_back(style_of(row));
  return styles;
}

}  // namespace murmurpad::styles
