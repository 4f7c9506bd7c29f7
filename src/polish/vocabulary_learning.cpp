/*
 * Turns a user's correction into vocabulary entries with the help of a chat model. The active
 * provider's key, endpoint and model are resolved, the two texts and a short character diff go out
 * in one request, and the reply is parsed leniently into two lists of terms.
 * learn_vocabulary_from_edit then runs both lists through the candidate filter, joins them and
 * adds what is left. Extraction hands its errors to the caller, while learning only logs them.
 */
#include "polish/vocabulary_learning.hpp"

#include <algorithm>

#include "core/vocabulary.hpp"
#include "log/log.hpp"
#include "polish/active_polishing.hpp"
#include "polish/common_ends.hpp"
#include "polish/provider_presets.hpp"
#include "polish/vocabulary_additions.hpp"
#include "polish/vocabulary_candidates.hpp"
#include "polish/vocabulary_extractor_prompt.hpp"
#include "polish/vocabulary_log.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::polish {
namespace {

// Trims for display only: when "a b" becomes "ab" the removed text is a single space, and the
// summary shows it as an empty pair of quotes.
std::string display_quoted(std::string_view text) { return "\"" + std::string(unicode::trim(text)) + "\""; }

void split_terms(std::string_view text, std::vector<std::string>& terms) {
  constexpr std::string_view kSeparators[] = {",", "\uFF0C", ";", "\uFF1B", "\n"};
  while (true) {
    std::size_t cut = std::string_view::npos;
    std::size_t width = 0;
    for (std::string_view separator : kSeparators) {
      // Finds the earliest separator of any kind. A missing one gives npos, which is never below
      // cut, so it changes nothing.
      if (const auto at = text.find(separator); at < cut) {
        cut = at;
        // The width is in bytes: a full-width comma takes three in UTF-8, so "a，b;c" is cut first
        // by 1 + 3 bytes, then by 1 + 1.
        width = separator.size();
      }
    }
    // With no separator left, cut is npos and substr takes the whole rest, so the last piece is
    // stored before the return.
    if (auto piece = unicode::trim(text.substr(0, cut)); !piece.empty()) terms.emplace_back(piece);
    if (cut == std::string_view::npos) return;
    text.remove_prefix(cut + width);
  }
}

std::vector<std::string> first_present(const nlohmann::json& object,
                                       std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    // The first key present wins even if its value is empty or of an unusable type:
    // {"hotwords":[],"hot_words":["x"]} gives no terms.
    if (auto found = object.find(key); found != object.end()) return json_value_to_terms(*found);
  }
  return {};
}

struct ChatTarget {
  std::string api_key;
  std::string endpoint;
};

Result<ChatTarget> resolve_target(const VocabularyLearning& learning, const std::string& provider) {
  // Groq takes its key straight from the lookup and uses the preset endpoint, so only the key can
  // fail here; for other providers the endpoint lookup can fail as well.
  if (provider == "groq") {
    auto key = learning.groq_key(learning.state);
    if (!key) return fail("Groq API key error: " + key.error());
    return ChatTarget{*key, ai_polishing_provider_default_endpoint("groq")};
  }
  auto key = resolve_ai_polishing_api_key(learning.state, provider, learning.groq_key);
  if (!key) return fail("API key error: " + key.error());
  auto endpoint = resolve_ai_polishing_endpoint(provider);
  if (!endpoint) return fail("Endpoint error: " + endpoint.error());
  return ChatTarget{*key, *endpoint};
}

std::string user_message(std::string_view original, std::string_view edited) {
  return "ORIGINAL:\n<<<" + std::string(original) + ">>>\n\nEDITED:\n<<<" + std::string(edited) +
         ">>>\n\nCHANGES DETECTED:\n" + summarize_text_diff(original, edited);
}

}  // namespace

std::string summarize_text_diff(std::string_view original, std::string_view edited) {
  // Compared as whole code points, so a cut never falls inside a multi-byte character.
  const std::u32string left = unicode::to_utf32(original);
  const std::u32string right = unicode::to_utf32(edited);
  // Works on characters, not tokens, so a cut can fall inside a word: "cloud code" to "Claude
  // Code" shares only the ending "ode", which leaves "cloud c" as removed and "Claude C" as added.
  const auto [prefix, suffix] = common_ends(left, right);
  const std::string removed = unicode::to_utf8(
      std::u32string_view(left).substr(prefix, left.size() - prefix - suffix));
  const std::string added = unicode::to_utf8(
      std::u32string_view(right).substr(prefix, right.size() - prefix - suffix));
  if (removed.empty() && added.empty()) return "No changes detected";
  std::string summary;
  if (!removed.empty()) summary += "- Removed: " + display_quoted(removed) + "\n";
  if (!added.empty()) {
    summary += "+ Added: " + display_quoted(added) + "\n";
    if (!removed.empty()) summary += "→ Change: " + display_quoted(removed) + " → " + display_quoted(added);
  }
  return summary;
}

std::vector<std::string> json_value_to_terms(const nlohmann::json& value) {
  std::vector<std::string> terms;
  if (value.is_string()) {
    split_terms(value.get_ref<const std::string&>(), terms);
  } else if (value.is_array()) {
    for (const auto& element : value) {
      // Elements that are not strings are skipped without rejecting the rest. Unlike a plain
      // string, an element is not split at commas.
      if (!element.is_string()) continue;
      if (auto term = unicode::trim(element.get_ref<const std::string&>()); !term.empty()) {
        terms.emplace_back(term);
      }
    }
  }
  return terms;
}

ExtractedVocabulary parse_vocabulary_response(std::string_view reply) {
  std::string_view text = unicode::trim(reply);
  // Cuts away whatever a model puts around the object, such as an introduction or a code fence.
  // Without a usable pair of braces the whole reply goes to the parser.
  if (const auto open = text.find('{'); open != std::string_view::npos) {
    if (const auto close = text.rfind('}'); close != std::string_view::npos && close > open) {
      text = text.substr(open, close - open + 1);
    }
  }
  // With exceptions turned off, invalid JSON gives a discarded value, which is not an object and
  // so ends in two empty lists.
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_object()) return {};
  return {first_present(value, {"hotwords", "hot_words", "hotWords"}),
          first_present(value, {"confusable_words", "confusableWords", "confusables",
                                "mistake_words", "common_mistakes"})};
}

// The parameters are taken by value so that they live in the coroutine frame and stay valid while
// the request is under way.
boost::asio::awaitable<Result<ExtractedVocabulary>> extract_vocabulary_from_edit(
    VocabularyLearning learning, std::string original, std::string edited) {
  const std::string provider = load_active_ai_polishing_provider().value_or("groq");
  auto target = resolve_target(learning, provider);
  if (!target) co_return fail(target.error());

  AiPolishingRequest request;
  request.api_key = std::move(target->api_key);
  request.endpoint = std::move(target->endpoint);
  request.model = resolve_ai_polishing_model(provider).value_or(std::string(kFallbackModel));
  // Depends on the model as well as the provider, so request.model has to be set before this.
  request.reasoning_effort = gemini_flash_reasoning_effort(provider, request.model);
  request.temperature = active_ai_polishing_temperature().value_or(1.0F);
  // Edits that only delete text or change punctuation end here without a request. The target has
  // been resolved by then, so a missing key is still reported as an error for them.
  if (collect_added_tokens(original, edited).empty()) co_return ExtractedVocabulary{};

  request.system_prompt = std::string(kVocabularyExtractorPrompt);
  request.text = user_message(original, edited);
  request.stream = false;
  request.schema_mode = ResponseProtocol::kNone;
  request.token_param = TokenParam::kMaxCompletionTokens;
  request.include_output_mode = false;
  auto reply = co_await call_ai_polishing_api(std::move(request), learning.options);
  if (!reply) co_return fail(reply.error());

  ExtractedVocabulary extracted = parse_vocabulary_response(reply->text);
  // An unreadable reply also arrives as two empty lists, so it is logged just like a genuine
  // "nothing to add".
  if (extracted.hotwords.empty() && extracted.confusable_words.empty()) {
    log::info(kVocabularyLogTarget,
              "📝 [Vocabulary] API returned no vocabulary to add (empty hotwords and "
              "confusable_words)");
  } else {
    log::info(kVocabularyLogTarget, "📝 [Vocabulary] API returned keywords - hotwords: " +
                                        vocabulary_list_form(extracted.hotwords) +
                                        ", confusable_words: " +
                                        vocabulary_list_form(extracted.confusable_words));
  }
  co_return extracted;
}

boost::asio::awaitable<void> learn_vocabulary_from_edit(VocabularyLearning learning,
                                                        std::optional<std::string> edited,
                                                        std::string original,
                                                        std::string session_id) {
  if (!edited) co_return;
  // learning is copied, not moved, because its state is needed again for the addition below.
  auto extracted = co_await extract_vocabulary_from_edit(learning, original, *edited);
  if (!extracted) {
    log::warn(kVocabularyLogTarget, "⚠️ [PostEdit] Keyword extraction failed (session=" +
                                        session_id + "): " + extracted.error());
    co_return;
  }
  std::vector<std::string> terms =
      filter_vocabulary_candidates(std::move(extracted->hotwords), original, *edited);
  for (auto& term :
       filter_vocabulary_candidates(std::move(extracted->confusable_words), original, *edited)) {
    terms.push_back(std::move(term));
  }
  // Each list was normalised on its own; the joined one is normalised again because the same term
  // may stand in both.
  terms = core::normalize_vocabulary_entries(terms);
  if (terms.empty()) co_return;
  auto added = co_await add_vocabulary_terms(learning.state, std::move(terms));
  if (!added) {
    log::warn(kVocabularyLogTarget,
              "⚠️ [PostEdit] Learning failed (session=" + session_id + "): " + added.error());
  }
}

}  // namespace murmurpad::polish
