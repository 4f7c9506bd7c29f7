// Model, input language and vocabulary for a transcription whose caller has none of its own.
// None of them fails: a source that cannot be read is logged and its default used.
#pragma once

#include <string>

#include "core/app_state.hpp"

namespace murmurpad::providers {

// The stored model of the currently selected provider (groq when it cannot be determined).
std::string resolve_fallback_model();
// The cached or stored input language, else "auto".
std::string input_language_or_auto(const core::AppState& state);
// The cached or stored vocabulary, else the empty text.
std::string vocabulary_or_empty(const core::AppState& state);

}  // namespace murmurpad::providers
