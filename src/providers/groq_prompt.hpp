// The "prompt" field of every Groq transcription request: an instruction to punctuate (automatic
// language) or one punctuated sample sentence in the dictation language, then the user's
// vocabulary, cut to Groq's prompt limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace murmurpad::providers {

inline constexpr std::size_t kGroqPromptLimit = 896;

// The sentence of the language code (compared exactly); a default English sentence for any
// other code, the empty one included.
std::string_view groq_prompt_sample_sentence(std::string_view language);

// "\ncustom vocabulary: " and the terms joined with ", ".
std::string format_custom_vocabulary_suffix(const std::vector<std::string>& terms);

// The longest prefix of at most 896 bytes that ends on a character boundary.
std::string truncate_prompt(std::string_view text);

// Logs the vocabulary used, the whole prompt and its length after the cut.
std::string build_groq_prompt(std::string_view language, std::string_view vocabulary);

}  // namespace murmurpad::providers
