// Text replacement rules applied to transcripts, kept in "text_replacements.txt": one rule a
// line, "from -> to". The file appeared after rules had been kept among the custom filler
// words, so the first read without it moves such rules over.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::core {

// Trims white space, strips apostrophes and quotation marks from both ends, trims again, until
// nothing more changes.
std::string clean_rule_side(std::string_view side);

// Rules in normal form ("from -> to", split at the first arrow, "→" read as "->"); texts without
// an arrow or with an empty side are dropped, and so are repeats compared lower-cased.
std::vector<std::string> normalize_replacement_rules(const std::vector<std::string>& texts);

// The stored rules in normal form. When the file does not exist yet, rules found among the
// custom filler words are moved into it and returned.
Result<std::vector<std::string>> read_text_replacements();

// Stores the rules in normal form. Failure: "Failed to write text replacements: <cause>".
Result<> write_text_replacements(const std::vector<std::string>& rules);

// Appends rules to the stored ones; a stored rule wins over an equal new one. When the stored
// rules cannot be read nothing is written, so they are never replaced by the new ones alone.
Result<> migrate_replacement_rules(const std::vector<std::string>& rules);

}  // namespace murmurpad::core
