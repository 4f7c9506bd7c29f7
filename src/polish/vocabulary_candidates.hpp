// Which terms a chat model proposes for the vocabulary are really supported by a user's edit:
// the word tokens of a text, the tokens an edit inserted, and the candidate filter. Pure
// functions, safe on any thread. Entries are cleaned by core::normalize_vocabulary_entries.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace murmurpad::polish {

// The comparison table of collect_added_tokens holds at most this many cells (32-bit counts,
// 16 MiB); a longer edit counts as having inserted nothing.
inline constexpr std::size_t kAddedTokensTableCellLimit = 4'000'000;

// The tokens in text order: runs of CJK characters (kana, CJK ideographs and extension A,
// Hangul syllables) and runs of other letters and digits. Everything else separates tokens.
std::vector<std::string> tokenize_vocabulary_text(std::string_view text);

// The distinct texts of the tokens that turned `original` into `edited`, by a longest common
// subsequence of the two token lists (exact, case-sensitive comparison). Empty when either text
// has no token, or (logged as a warning) when the table would exceed the cell limit.
std::set<std::string> collect_added_tokens(std::string_view original, std::string_view edited);

// The candidates, normalised, that occur in the edited text and belong to what the edit
// inserted (a lower-cased added token equals, contains or is contained in the term, or is one
// of the term's own tokens).
std::vector<std::string> filter_vocabulary_candidates(std::vector<std::string> candidates,
                                                      std::string_view original,
                                                      std::string_view edited);

}  // namespace murmurpad::polish
