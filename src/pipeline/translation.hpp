// Translation of a final text into the result's translation target, with the engine the user
// chose. When no translation applies, or it fails, the text passes unchanged: translation never
// blocks an output.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "pipeline/result_processor_state.hpp"

namespace murmurpad::pipeline {

struct TranslationRequest {
  TranslationRequest() = default;
  std::string text;
  std::optional<std::string> target;
  bool skip = false;
  std::optional<core::SessionId> session_id;
};

// The translation engine chosen in "translation_engine.txt": "ollama_fanyi" is the local server,
// anything else (and no file) the free web engine.
struct TranslationEngine {
  std::string id;            // "google" or "ollama_fanyi"
  std::string display_name;  // "Google Translate (Free)" or "Ollama Fanyi (Local)"
  std::string credentials;   // "free" or "local"
};
TranslationEngine chosen_translation_engine();

asio::awaitable<std::string> translate_final_text(TranslationRequest request,
                                                  ResultProcessorState& state);

}  // namespace murmurpad::pipeline
