/*
 * Checks proposed vocabulary terms against what an edit really inserted. Both texts are cut into
 * tokens, the tokens they share at either end are set aside, and an LCS table over the middle
 * parts yields the inserted ones. filter_vocabulary_candidates then keeps a normalised term only
 * if it occurs in the edited text and is tied to one of those tokens, ignoring case. Nothing is
 * kept between calls.
 */
#include "polish/vocabulary_candidates.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "core/vocabulary.hpp"
#include "log/log.hpp"
#include "polish/cjk_characters.hpp"
#include "polish/common_ends.hpp"
#include "polish/vocabulary_log.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::polish {
namespace {

enum class TokenClass { kNone, kCjk, kWord };

TokenClass class_of(char32_t c) {
  // Tested first, so a character that passes both tests counts as CJK and never joins a word run.
  if (is_cjk_character(c)) return TokenClass::kCjk;
  if (unicode::is_alphanumeric(c)) return TokenClass::kWord;
  return TokenClass::kNone;
}

using Tokens = std::vector<std::string>;

// The inserted tokens of the middle parts, walking the LCS table back from its far corner; on
// equally long alignments an insertion is preferred, then a deletion.
void collect_middle_insertions(const std::string* left, std::size_t n, const std::string* right,
                               std::size_t m, std::set<std::string>& added) {
  // Row 0 and column 0 stand for empty lists and stay 0, hence one more row and column than
  // tokens.
  const std::size_t width = m + 1;
  std::vector<std::uint32_t> table((n + 1) * width, 0);
  const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
    return table[i * width + j];
  };
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      at(i, j) = left[i - 1] == right[j - 1] ? at(i - 1, j - 1) + 1
                                             : std::max(at(i - 1, j), at(i, j - 1));
    }
  }
  std::size_t i = n;
  std::size_t j = m;
  while (i > 0 || j > 0) {
    // A reordered token counts as inserted too: from [a, b] to [b, a] the corner (2, 2) and its
    // neighbour (2, 1) both hold 1, so a is added and b is then matched.
    if (j > 0 && (i == 0 || at(i, j) == at(i, j - 1))) {
      added.insert(right[--j]);
    } else if (i > 0 && (j == 0 || at(i, j) == at(i - 1, j))) {
      --i;
    } else {
      // Both neighbours hold a smaller count, which happens only where the two tokens are equal:
      // an unchanged token, not an added one.
      --i;
      --j;
    }
  }
}

bool belongs_to_change(const std::string& term, const std::set<std::string>& lowered_added) {
  const std::string lowered = unicode::to_lower(term);
  if (lowered_added.contains(lowered)) return true;
  for (const auto& token : lowered_added) {
    // Works both ways round: an added "claude" supports the term "Claude Code", and an added
    // "windsurfing" supports "WindSurf".
    if (lowered.contains(token) || token.contains(lowered)) return true;
  }
  for (const auto& token : tokenize_vocabulary_text(term)) {
    if (lowered_added.contains(unicode::to_lower(token))) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> tokenize_vocabulary_text(std::string_view text) {
  Tokens tokens;
  std::string current;
  TokenClass current_class = TokenClass::kNone;
  const auto finish = [&] {
    if (!current.empty()) tokens.push_back(std::move(current));
    // A moved-from string has unspecified content, so it is emptied before the next token is
    // gathered.
    current.clear();
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = unicode::decode_next(text, pos);
    const TokenClass kind = class_of(c);
    // A separator has a class of its own, so it ends a token as well: "v2.0豆包" gives v2, 0 and 豆包.
    if (kind != current_class) finish();
    current_class = kind;
    if (kind != TokenClass::kNone) current.append(text.substr(start, pos - start));
  }
  finish();
  return tokens;
}

std::set<std::string> collect_added_tokens(std::string_view original, std::string_view edited) {
  const Tokens left = tokenize_vocabulary_text(original);
  const Tokens right = tokenize_vocabulary_text(edited);
  std::set<std::string> added;
  if (left.empty() || right.empty()) return added;
  const auto [prefix, suffix] = common_ends(left, right);
  const std::size_t n = left.size() - prefix - suffix;
  const std::size_t m = right.size() - prefix - suffix;
  // Divides because the product could overflow. With n = m = 1999 the test is 2000 > 2000, so the
  // table of 4,000,000 cells is built; with n = 2000 it is 2001 > 2000 and the edit is refused.
  if ((n + 1) > kAddedTokensTableCellLimit / (m + 1)) {
    log::warn(kVocabularyLogTarget,
              fmt::format("📝 [Vocabulary] Edit too long to compare ({} × {} tokens); no term "
                          "counts as added",
                          n, m));
    return added;
  }
  collect_middle_insertions(left.data() + prefix, n, right.data() + prefix, m, added);
  return added;
}

std::vector<std::string> filter_vocabulary_candidates(std::vector<std::string> candidates,
                                                      std::string_view original,
                                                      std::string_view edited) {
  if (candidates.empty()) return {};
  const std::set<std::string> added = collect_added_tokens(original, edited);
  if (added.empty()) return {};
  std::set<std::string> lowered_added;
  for (const auto& token : added) lowered_added.insert(unicode::to_lower(token));
  const std::string lowered_edited = unicode::to_lower(edited);
  std::vector<std::string> kept;
  for (auto& term : core::normalize_vocabulary_entries(candidates)) {
    // Looks in the text and not among its tokens, since a term may span several. A match that
    // ignores case keeps the term's own spelling, not the edit's.
    const bool occurs = edited.contains(term) || lowered_edited.contains(unicode::to_lower(term));
    if (occurs && belongs_to_change(term, lowered_added)) kept.push_back(std::move(term));
  }
  return kept;
}

}  // namespace murmurpad::polish
