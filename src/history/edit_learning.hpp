// Learning vocabulary from the user's edit of a dictated text, shared by the history record and
// the voice note edits: ask the chat model which words the recogniser got wrong, keep the terms
// the edit supports, clean them and add them to the vocabulary. Learning never fails the edit:
// a failed extraction or vocabulary update is logged as a warning and leaves the lists empty.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_commands.hpp"

namespace murmurpad::history {

// Where the flow's log lines go and how they name the edited item: the tag "History" and the
// subject "record=<id>" give "⚠️ [History] Keyword extraction failed (record=<id>): ...".
struct LearningLog {
  LearningLog(std::string_view target_value, std::string_view tag_value, std::string subject_value)
      : target(target_value), tag(tag_value), subject(std::move(subject_value)) {}
  std::string_view target;
  std::string_view tag;
  std::string subject;
};

struct LearnedTerms {
  // The extracted lists after filtering, before normalisation.
  std::vector<std::string> hotwords;
  std::vector<std::string> confusable_words;
  // Both lists, normalised.
  std::vector<std::string> candidates;
  // What the vocabulary actually gained.
  std::vector<std::string> added;
};

boost::asio::awaitable<LearnedTerms> learn_from_edit(LearningLog log, std::string original,
                                                     std::string edited);

// ["alpha", "beta"]: a list as log lines show it.
std::string debug_list(const std::vector<std::string>& items);

}  // namespace murmurpad::history
