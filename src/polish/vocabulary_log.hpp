// The log target of vocabulary learning and the list form its log lines show terms in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace murmurpad::polish {

inline constexpr std::string_view kVocabularyLogTarget = "murmurpad_speech::modules::vocabulary";

// "[\"a\", \"b\"]": each term quoted with quotes, backslashes and control characters escaped.
std::string vocabulary_list_form(const std::vector<std::string>& terms);

}  // namespace murmurpad::polish
