// The front-end commands of the history page: settings, listing, statistics, audio, edits,
// export, import, deletion, re-polishing and re-transcription.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "runtime/result.hpp"

namespace murmurpad::history {

// Vocabulary learning from an edit, from the AI-polishing subsystem.
struct VocabularyLearning {
  struct Extracted {
    std::vector<std::string> hotwords;
    std::vector<std::string> confusable_words;
  };
  std::function<boost::asio::awaitable<Result<Extracted>>(std::string original, std::string edited)>
      extract;
  std::function<std::vector<std::string>(const std::vector<std::string>& candidates,
                                         const std::string& original, const std::string& edited)>
      filter;
  std::function<std::vector<std::string>(const std::vector<std::string>& entries)> normalize;
  std::function<boost::asio::awaitable<Result<std::vector<std::string>>>(
      std::vector<std::string> terms)>
      add_terms;
};

// Installs the learning once (start-up); an edit before that is a wiring fault and panics.
void set_vocabulary_learning(VocabularyLearning learning);
bool vocabulary_learning_installed();
// The learning of the AI polishing subsystem: the active polishing model (Groq with the speech
// services' key) names the words, the vocabulary file of `state` takes them.
VocabularyLearning polish_vocabulary_learning(core::AppState state);

// Registers the bodies of the history commands.
void register_history_commands();

}  // namespace murmurpad::history
