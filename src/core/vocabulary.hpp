// The custom vocabulary handed to the speech providers: "vocabulary.txt" in the settings
// directory, one entry a line. An entry is a plain term or a correction pair "wrong -> right"
// ("→" may stand for "->"). Lines starting with "#" are entries like any other.
#pragma once

#include <string>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::core {

// The cleaned entries joined with "\n" (no trailing newline); empty when the file is missing or
// not valid UTF-8. Errors are those of the settings directory and of reading the file.
Result<std::string> read_vocabulary();

// Cleans entries in line order: trims them, strips separators and quotes at the ends (until
// nothing more is stripped, so a cleaned entry cleans to itself), writes correction pairs as
// "wrong -> right", drops empty entries and later duplicates (compared lower-cased), so the
// first written form wins.
std::vector<std::string> normalize_vocabulary_entries(const std::vector<std::string>& lines);

}  // namespace murmurpad::core
