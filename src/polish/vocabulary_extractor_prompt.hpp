// The system prompt that asks a chat model which misrecognised words a user's edit corrected.
#pragma once

#include <string_view>

namespace murmurpad::polish {

extern const std::string_view kVocabularyExtractorPrompt;

}  // namespace murmurpad::polish
