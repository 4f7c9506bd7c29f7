/*
 * Measures how alike two character sequences are, as an edit count and as scores from 0 to 1. The
 * combined score averages the length-normalised edit distance with Jaro-Winkler, which in turn
 * raises the plain Jaro score for a shared beginning. Nothing is kept between calls.
 */
#include "text/string_similarity.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

namespace murmurpad::text {
namespace {

double jaro(std::u32string_view a, std::u32string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  if (a.size() == 1 && b.size() == 1) return a[0] == b[0] ? 1.0 : 0.0;

  const std::size_t longest = std::max(a.size(), b.size());
  // Equal characters match only this far apart; with lengths up to 3 the window is 0, so only
  // equal positions match.
  const std::size_t window = longest / 2 > 0 ? longest / 2 - 1 : 0;
  std::vector<bool> b_taken(b.size(), false);
  std::vector<char32_t> a_matches;
  std::vector<bool> a_matched(a.size(), false);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t lo = i > window ? i - window : 0;
    const std::size_t hi = std::min(b.size(), i + window + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      if (!b_taken[j] && a[i] == b[j]) {
        b_taken[j] = true;
        a_matched[i] = true;
        break;
      }
    }
  }
  std::size_t matches = 0;
  std::size_t half_transpositions = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    ++matches;
    while (!b_taken[j]) ++j;
    // Walks the matched characters of both sides in order. "abcd" and "abdc" give 4 matches with 2
    // out of order, one transposition, so the result is (1 + 1 + 3/4) / 3, about 0.917.
    if (a[i] != b[j]) ++half_transpositions;
    ++j;
  }
  if (matches == 0) return 0.0;
  const double m = static_cast<double>(matches);
  const double t = static_cast<double>(half_transpositions / 2);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) /
         3.0;
}

}  // namespace

std::size_t levenshtein_distance(std::u32string_view a, std::u32string_view b) {
  if (a.empty()) return b.size();
  if (b.empty()) return a.size();
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i + 1;
    for (std::size_t j = 0; j < b.size(); ++j) {
      const std::size_t substitution = diagonal + (a[i] == b[j] ? 0 : 1);
      // row[j + 1] still holds the previous row's value; it must be saved before the overwrite, as
      // the next column needs it as its diagonal.
      diagonal = row[j + 1];
      row[j + 1] = std::min({substitution, row[j] + 1, row[j + 1] + 1});
    }
  }
  return row[b.size()];
}

double jaro_winkler(std::u32string_view a, std::u32string_view b) {
  const double similarity = jaro(a, b);
  if (similarity <= 0.7) return similarity;
  std::size_t prefix = 0;
  while (prefix < 4 && prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  // Closes a tenth of the gap to 1 per shared leading character, so the result cannot pass 1:
  // 0.917 with a prefix of 2 becomes 0.933.
  return similarity + 0.1 * static_cast<double>(prefix) * (1.0 - similarity);
}

double character_similarity(std::u32string_view a, std::u32string_view b) {
  const std::size_t longest = std::max(a.size(), b.size());
  if (longest == 0) return 1.0;
  const double normalised =
      1.0 - static_cast<double>(levenshtein_distance(a, b)) / static_cast<double>(longest);
  // For "abcd" and "abdc" the distance is 2, so this is the mean of 0.5 and 0.933, about 0.717.
  return std::clamp((normalised + jaro_winkler(a, b)) / 2.0, 0.0, 1.0);
}

}  // namespace murmurpad::text
