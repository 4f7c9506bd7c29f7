// The front-end commands of the history page: settings, listing, statistics, audio, edits,
// export, import, deletion, re-polishing and re-transcription.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::history {

// Vocabulary learning from an edit, from the AI-polishing subsystem. The stand-ins until it is
// wired: extraction fails with "Vocabulary learning is not available yet" and nothing is added.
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
  std::function<Result<std::vector<std::string>>(const std::vector<std::string>& terms)> add_terms;
};

// Re-polishing one text with a style's (or the global) polishing settings: the chat model's
// reply after the style's text processing. The stand-in fails with
// "AI polishing is not available yet".
struct Repolishing {
  std::function<boost::asio::awaitable<Result<std::string>>(
      std::string record_id, std::string original_text, std::optional<std::string> style_id)>
      polish;
  // The style's (or the default) text processing applied to the reply.
  std::function<std::string(const std::string& reply, const std::optional<std::string>& style_id)>
      process_text;
};

// Installs the neighbours once (start-up, once both have landed); the stand-ins serve until then.
void set_vocabulary_learning(VocabularyLearning learning);
void set_repolishing(Repolishing repolishing);

// Registers the bodies of the history commands.
void register_history_commands();

}  // namespace murmurpad::history
