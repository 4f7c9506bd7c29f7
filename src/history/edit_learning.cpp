/*
 * Runs the steps that turn a user's edit into new vocabulary: extract, filter, normalize, add. The
 * steps are functions in a VocabularyLearning that start-up installs once in g_learning;
 * polish_vocabulary_learning() builds the one backed by the chat model. learn_from_edit() calls
 * them in that order, logs the lists after each step, and returns what it has even when extraction
 * or the update fails.
 */
#include "history/edit_learning.hpp"

#include "core/vocabulary.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "polish/vocabulary_additions.hpp"
#include "polish/vocabulary_candidates.hpp"
#include "polish/vocabulary_learning.hpp"
#include "providers/groq_service.hpp"
#include "runtime/panic.hpp"
#include "runtime/set_once.hpp"

namespace murmurpad::history {
namespace {

namespace asio = boost::asio;

runtime::SetOnce<VocabularyLearning> g_learning;

// Start-up installs the learning and refuses to go on without it.
const VocabularyLearning& learning() {
  const VocabularyLearning* set = g_learning.get();
  // A missing installation is a programming error, so it panics instead of becoming a logged
  // warning like the failures of the steps.
  if (set == nullptr) panic("vocabulary learning used before start-up installed it");
  return *set;
}

// Takes everything by value so that the coroutine's frame owns it across the wait, then repacks
// the polish result into the history's own type.
asio::awaitable<Result<VocabularyLearning::Extracted>> extract_with(
    polish::VocabularyLearning learning, std::string original, std::string edited) {
  Result<polish::ExtractedVocabulary> extracted = co_await polish::extract_vocabulary_from_edit(
      std::move(learning), std::move(original), std::move(edited));
  if (!extracted) co_return fail(std::move(extracted.error()));
  co_return VocabularyLearning::Extracted{std::move(extracted->hotwords),
                                          std::move(extracted->confusable_words)};
}

}  // namespace

void set_vocabulary_learning(VocabularyLearning vocabulary) {
  (void)g_learning.set(std::move(vocabulary));
}

bool vocabulary_learning_installed() {
  return g_learning.get() != nullptr;
}

VocabularyLearning polish_vocabulary_learning(core::AppState state) {
  polish::VocabularyLearning asked{std::move(state), providers::get_groq_api_key};
  VocabularyLearning learning;
  // The lambda is no coroutine itself: it hands copies to extract_with(), so the awaitable does
  // not depend on the lambda's captures staying alive.
  learning.extract = [asked](std::string original, std::string edited) {
    return extract_with(asked, std::move(original), std::move(edited));
  };
  learning.filter = [](const std::vector<std::string>& candidates, const std::string& original,
                       const std::string& edited) {
    return polish::filter_vocabulary_candidates(candidates, original, edited);
  };
  learning.normalize = core::normalize_vocabulary_entries;
  // Captures from `asked` because `state` was moved from above.
  learning.add_terms = [state = asked.state](std::vector<std::string> terms) {
    return polish::add_vocabulary_terms(state, std::move(terms));
  };
  return learning;
}

// Each item is quoted, so a comma inside a term cannot be taken for a separator; an empty list
// gives "[]".
std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ", ";
    out += json::quote(items[i]);
  }
  return out + "]";
}

asio::awaitable<LearnedTerms> learn_from_edit(LearningLog where, std::string original,
                                              std::string edited) {
  const std::string tag = "[" + std::string(where.tag) + "]";
  const VocabularyLearning& vocabulary = learning();
  // Stays empty when extraction fails; the steps below then run on empty lists instead of
  // returning early.
  VocabularyLearning::Extracted extracted;
  // Both texts are passed without a move because the filter needs them again.
  Result<VocabularyLearning::Extracted> asked = co_await vocabulary.extract(original, edited);
  if (asked) {
    extracted = std::move(*asked);
    log::info(where.target, "📝 " + tag + " LLM extracted keywords - hotwords: " +
                                debug_list(extracted.hotwords) +
                                ", confusable: " + debug_list(extracted.confusable_words));
  } else {
    log::warn(where.target, "⚠️ " + tag + " Keyword extraction failed (" + where.subject +
                                "): " + asked.error());
  }
  LearnedTerms terms;
  terms.hotwords = vocabulary.filter(extracted.hotwords, original, edited);
  terms.confusable_words = vocabulary.filter(extracted.confusable_words, original, edited);
  log::info(where.target, "📝 " + tag + " After filtering - hotwords: " +
                              debug_list(terms.hotwords) +
                              ", confusable: " + debug_list(terms.confusable_words));
  // Hotwords come first, then the confusable words; a term in both lists stands here twice until
  // normalize() has seen it.
  std::vector<std::string> candidates = terms.hotwords;
  candidates.insert(candidates.end(), terms.confusable_words.begin(),
                    terms.confusable_words.end());
  log::info(where.target,
            "📝 " + tag + " Before normalize - candidate_terms: " + debug_list(candidates));
  terms.candidates = vocabulary.normalize(candidates);
  log::info(where.target,
            "📝 " + tag + " After normalize - candidate_terms: " + debug_list(terms.candidates));
  // Nothing is sent to the vocabulary when no term is left.
  if (terms.candidates.empty()) {
    log::info(where.target, "📝 " + tag + " No candidate terms after normalization");
  } else {
    Result<std::vector<std::string>> added = co_await vocabulary.add_terms(terms.candidates);
    if (added) {
      // Filled only on success; after a failed update the caller still gets the filtered lists and
      // the candidates, with `added` empty.
      terms.added = std::move(*added);
      log::info(where.target,
                "📝 " + tag + " Vocabulary update succeeded, added: " + debug_list(terms.added));
    } else {
      log::warn(where.target, "⚠️ " + tag + " Failed to update vocabulary (" + where.subject +
                                  "): " + added.error());
    }
  }
  co_return terms;
}

}  // namespace murmurpad::history
