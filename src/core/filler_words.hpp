// Filler words removed from transcripts: the built-in words of each language and the user's own
// list in "custom_filler_words.txt" (one word or phrase a line). Lines holding an arrow are
// replacement rules that belong in the replacement file; reading or writing the list moves them
// there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::core {

// The built-in words for a language key: nullopt and unknown keys give the English words; a
// known key gives its own words followed by the English ones; "all" gives every word once.
std::vector<std::string> builtin_filler_words(std::optional<std::string_view> language);

// The built-in words to remove from a text in the given language ("de", "pt-BR", "zh-Hant"):
// the language's own words, with the English ones added only when the language is not written in
// Latin letters (in German "er" is a pronoun, in Portuguese "um" an article). Unknown keys give
// the English words.
std::vector<std::string> builtin_filler_words_for_text(std::string_view language);

struct FillerEntries {
  std::vector<std::string> words;  // cleaned as vocabulary entries
  std::vector<std::string> rules;  // in the normal form of the replacement rules
};

// Splits texts into filler words and replacement rules (the texts holding "->" or "→").
FillerEntries partition_filler_entries(const std::vector<std::string>& texts);

// The lines of "custom_filler_words.txt", partitioned; none when the file is missing.
Result<FillerEntries> read_filler_file_entries();

// The user's filler words, cleaned. Rule lines found in the file are moved to the replacement
// file first; when that fails they stay where they are for a later attempt, silently.
Result<std::vector<std::string>> read_custom_filler_words();

// Stores the words; rules among them are merged into the replacement file first, and a failure
// of that merge writes nothing. Failure texts include "Failed to write custom filler words: ...".
Result<> write_custom_filler_words(const std::vector<std::string>& texts);

}  // namespace murmurpad::core
