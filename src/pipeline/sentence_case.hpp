// Letter case at the starts of sentences, the last step of a style's text processing. Both
// passes change ASCII letters only and leave every other character as it is.
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::pipeline {

// The first ASCII letter of each sentence upper-cased. A sentence starts the text and follows a
// line feed, "!", ".", "?", "。", "！" or "？"; white space keeps the start open, any other
// character (a digit, a quote, a Chinese character) closes it without a change.
std::string capitalize_sentence_starts(std::string_view text);

// The first word of each sentence lower-cased unless it is a given name, an acronym or an
// abbreviation, which gets its capital instead. A word is a run of ASCII letters; the dot after
// an abbreviation ("Mr.") starts no sentence.
std::string lowercase_sentence_starts(std::string_view text);

// The word, or the word with its first letter upper-cased and the rest lower-cased, is a known
// given name ("I" among them).
bool is_given_name(std::string_view word);
// At least two ASCII letters, all of them upper case ("NASA", "B2B").
bool is_acronym(std::string_view word);
// A known abbreviation (as written or capitalised), or a single upper-case ASCII letter.
bool is_abbreviation(std::string_view word);

}  // namespace murmurpad::pipeline
