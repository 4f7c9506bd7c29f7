#include "history/edit_learning.hpp"

#include "json/writer.hpp"
#include "log/log.hpp"
#include "runtime/set_once.hpp"

namespace murmurpad::history {
namespace {

namespace asio = boost::asio;

runtime::SetOnce<VocabularyLearning> g_learning;

asio::awaitable<Result<VocabularyLearning::Extracted>> extraction_unavailable(std::string,
                                                                              std::string) {
  co_return fail("Vocabulary learning is not available yet");
}

const VocabularyLearning& learning() {
  if (const VocabularyLearning* set = g_learning.get()) return *set;
  static const VocabularyLearning stand_in{
      .extract = extraction_unavailable,
      .filter = [](const std::vector<std::string>&, const std::string&,
                   const std::string&) { return std::vector<std::string>{}; },
      .normalize = [](const std::vector<std::string>&) { return std::vector<std::string>{}; },
      .add_terms = [](const std::vector<std::string>&) -> Result<std::vector<std::string>> {
        return fail("Vocabulary learning is not available yet");
      }};
  return stand_in;
}

}  // namespace

void set_vocabulary_learning(VocabularyLearning vocabulary) {
  (void)g_learning.set(std::move(vocabulary));
}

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
  VocabularyLearning::Extracted extracted;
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
  std::vector<std::string> candidates = terms.hotwords;
  candidates.insert(candidates.end(), terms.confusable_words.begin(),
                    terms.confusable_words.end());
  log::info(where.target,
            "📝 " + tag + " Before normalize - candidate_terms: " + debug_list(candidates));
  terms.candidates = vocabulary.normalize(candidates);
  log::info(where.target,
            "📝 " + tag + " After normalize - candidate_terms: " + debug_list(terms.candidates));
  if (terms.candidates.empty()) {
    log::info(where.target, "📝 " + tag + " No candidate terms after normalization");
  } else if (Result<std::vector<std::string>> added = vocabulary.add_terms(terms.candidates)) {
    terms.added = std::move(*added);
    log::info(where.target,
              "📝 " + tag + " Vocabulary update succeeded, added: " + debug_list(terms.added));
  } else {
    log::warn(where.target, "⚠️ " + tag + " Failed to update vocabulary (" + where.subject +
                                "): " + added.error());
  }
  co_return terms;
}

}  // namespace murmurpad::history
