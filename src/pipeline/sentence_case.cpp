/*
 * Rewrites the case of letters at sentence starts in one pass over UTF-8 text, carrying a flag
 * that says whether the next word opens a sentence. The capitalising pass works letter by letter;
 * the lower-casing pass takes whole words, because it must look each one up before changing it. It
 * also remembers the last word, so that a dot can be told from the end of a sentence.
 */
#include "pipeline/sentence_case.hpp"

#include "pipeline/character_classes.hpp"
#include "pipeline/sentence_case_words.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::pipeline {
namespace {

bool is_ascii_upper(char c) {
  return c >= 'A' && c <= 'Z';
}

char to_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char to_lower(char c) {
  return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

// The dot is left out because the two passes treat it differently: one accepts it outright, the
// other first checks for an abbreviation.
bool ends_sentence_except_dot(char32_t c) {
  return c == U'\n' || c == U'!' || c == U'?' || c == U'。' || c == U'！' || c == U'？';
}

std::string capitalised(std::string_view word) {
  std::string out(word);
  if (out.empty()) return out;
  out[0] = to_upper(out[0]);
  for (std::size_t i = 1; i < out.size(); ++i) out[i] = to_lower(out[i]);
  return out;
}

// The exact form is tried first because some entries do not survive capitalising: "PhD" would
// become "Phd". The second try lets "john" and "JOHN" find "John".
bool in_set(const std::unordered_set<std::string_view>& set, std::string_view word) {
  if (set.contains(word)) return true;
  const std::string alternative = capitalised(word);
  return set.contains(alternative);
}

}  // namespace

std::string capitalize_sentence_starts(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool sentence_start = true;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    const char32_t c = unicode::decode_next(text, pos);
    if (is_ascii_letter(c)) {
      out += sentence_start ? to_upper(static_cast<char>(c)) : static_cast<char>(c);
      sentence_start = false;
      continue;
    }
    out.append(text.substr(begin, pos - begin));
    if (ends_sentence_except_dot(c) || c == U'.') {
      sentence_start = true;
    } else if (!unicode::is_white_space(c)) {
      sentence_start = false;
    }
  }
  return out;
}

std::string lowercase_sentence_starts(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool sentence_start = true;
  std::string_view last_word;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    const char32_t c = unicode::decode_next(text, pos);
    if (is_ascii_letter(c)) {
      std::size_t end = pos;
      while (end < text.size() && is_ascii_letter(static_cast<unsigned char>(text[end]))) ++end;
      const std::string_view word = text.substr(begin, end - begin);
      std::string written(word);
      if (sentence_start) {
        const bool keeps_capital = is_given_name(word) || is_acronym(word) || is_abbreviation(word);
        // Only the first letter changes: "Hello" becomes "hello", "john" becomes "John" and "NASA"
        // stays whole.
        written[0] = keeps_capital ? to_upper(written[0]) : to_lower(written[0]);
      }
      out += written;
      sentence_start = false;
      last_word = word;
      pos = end;
      continue;
    }
    out.append(text.substr(begin, pos - begin));
    // Unlike in the capitalising pass, a digit or quote leaves the start open here, so "3 Apples"
    // becomes "3 apples".
    if (ends_sentence_except_dot(c)) {
      sentence_start = true;
    } else if (c == U'.') {
      sentence_start = !is_abbreviation(last_word);
    }
    // Dots keep the remembered word, so each dot of "etc..." is seen as following "etc". Any other
    // character clears it.
    if (c != U'.') last_word = {};
  }
  return out;
}

bool is_given_name(std::string_view word) {
  return in_set(given_name_set(), word);
}

bool is_acronym(std::string_view word) {
  std::size_t letters = 0;
  for (const char c : word) {
    if (!is_ascii_letter(static_cast<unsigned char>(c))) continue;
    if (!is_ascii_upper(c)) return false;
    ++letters;
  }
  // A lone capital is no acronym; is_abbreviation accepts it instead.
  return letters >= 2;
}

bool is_abbreviation(std::string_view word) {
  if (word.size() == 1 && is_ascii_upper(word[0])) return true;
  return !word.empty() && in_set(abbreviation_set(), word);
}

}  // namespace murmurpad::pipeline
