// Phrases speech models produce from silence or noise: subtitle credits, requests to like and
// subscribe, thanks for watching. They are removed from final texts before the user's rules run.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "unicode/regex.hpp"

namespace murmurpad::pipeline {

// The pattern of one phrase: its parts match literally, in order, written together or apart
// with any white space and common marks between them; letter case must match.
unicode::Regex hallucination_phrase_pattern(std::initializer_list<std::string_view> parts);

// The seven phrase patterns, in the order they are applied.
const std::vector<unicode::Regex>& hallucination_phrase_patterns();

}  // namespace murmurpad::pipeline
