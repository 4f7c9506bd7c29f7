// Learning vocabulary from a user's correction of a dictated text: the active polishing model is
// asked which misrecognised words the edit corrected, and the terms the edit supports are added
// to the vocabulary. The history and note edit commands call extract_vocabulary_from_edit and run
// the rest themselves; post-edit tracking calls learn_vocabulary_from_edit.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "polish/active_provider_access.hpp"
#include "polish/chat_client.hpp"
#include "runtime/result.hpp"

namespace murmurpad::polish {

struct ExtractedVocabulary {
  std::vector<std::string> hotwords;
  std::vector<std::string> confusable_words;
};

// What the extraction needs besides the texts: the Groq key lookup and the chat call's options.
struct VocabularyLearning {
  core::AppState state;
  GroqKeyLookup groq_key;
  ChatCallOptions options{};
};

// "- Removed: \"…\"\n", "+ Added: \"…\"\n" and "→ Change: \"…\" → \"…\"" for the characters
// between the common prefix and suffix (shown trimmed), or "No changes detected".
std::string summarize_text_diff(std::string_view original, std::string_view edited);

// A string split at commas, semicolons (also full-width) and line feeds, or an array's strings;
// trimmed, blanks dropped.
std::vector<std::string> json_value_to_terms(const nlohmann::json& value);

// The object between the first "{" and the last "}" of the reply; unreadable replies give two
// empty lists.
ExtractedVocabulary parse_vocabulary_response(std::string_view reply);

// One extraction request to the active polishing provider; no request when the edit inserted no
// token.
boost::asio::awaitable<Result<ExtractedVocabulary>> extract_vocabulary_from_edit(
    VocabularyLearning learning, std::string original, std::string edited);

// Extraction, the candidate filter and the addition; failures are logged with the session id.
boost::asio::awaitable<void> learn_vocabulary_from_edit(VocabularyLearning learning,
                                                        std::optional<std::string> edited,
                                                        std::string original,
                                                        std::string session_id);

}  // namespace murmurpad::polish
