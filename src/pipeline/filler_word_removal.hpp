// Filler words ("umm", "呃") and the user's replacement rules ("gonna -> going to"), applied to
// a transcript together with the repair of the punctuation a deletion leaves behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace murmurpad::pipeline {

// Each entry is a filler word to delete or a rule "from -> to" ("→" works as the arrow).
// Words in scripts that separate words by spaces (Latin, Cyrillic, Greek, Hangul …) are deleted
// as whole words, case-insensitively with the flag; words in Chinese, Japanese or Thai script are
// deleted wherever they stand, case-sensitively, leaving one full-width mark of the strongest kind
// where they stood between marks.
std::string remove_filler_words(std::string_view text, const std::vector<std::string>& entries,
                                bool case_insensitive);

// Merges doubled commas and removes commas before . ? ! and at either end of the text.
std::string tidy_commas(std::string_view text);

// Trims white space, then removes ASCII double and single quotes at both ends.
std::string strip_quotes(std::string_view text);

}  // namespace murmurpad::pipeline
