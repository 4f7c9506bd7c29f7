/*
 * Splits the vocabulary text into trimmed, non-blank lines, keeping order and duplicates.
 */
#include "providers/vocabulary_terms.hpp"

#include "unicode/text.hpp"

namespace murmurpad::providers {

std::vector<std::string> vocabulary_terms(std::string_view vocabulary) {
  std::vector<std::string> terms;
  if (unicode::trim(vocabulary).empty()) return terms;
  std::size_t start = 0;
  // With <=, a text ending in a line feed gets one last empty line: "a\n" reaches start 2, equal
  // to its size, where substr is still valid, and the blank is dropped.
  while (start <= vocabulary.size()) {
    const std::size_t end = vocabulary.find('\n', start);
    std::string_view line = vocabulary.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = unicode::trim(line);
    if (!line.empty()) terms.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return terms;
}

}  // namespace murmurpad::providers
