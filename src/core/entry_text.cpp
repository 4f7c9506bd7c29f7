/*
 * Splits list entries at arrows, strips quotes and collects entries without repeats. Both arrow
 * spellings are recognised, and splitting reduces them to "->" so that a single search finds the
 * first one.
 */
#include "core/entry_text.hpp"

#include "unicode/text.hpp"

namespace murmurpad::core {
namespace {

constexpr std::string_view kArrow = "->";
constexpr std::string_view kUnicodeArrow = "\u2192";

}  // namespace

bool contains_arrow(std::string_view text) {
  return text.find(kArrow) != std::string_view::npos ||
         text.find(kUnicodeArrow) != std::string_view::npos;
}

std::optional<std::pair<std::string, std::string>> split_at_arrow(std::string_view text) {
  std::string pair;
  std::size_t pos = 0;
  // Copies the text piece by piece, replacing each "→" (three bytes in UTF-8). "a→b->c" becomes
  // "a->b->c" and splits into "a" and "b->c".
  for (auto hit = text.find(kUnicodeArrow); hit != std::string_view::npos;
       hit = text.find(kUnicodeArrow, pos)) {
    pair.append(text.substr(pos, hit - pos)).append(kArrow);
    pos = hit + kUnicodeArrow.size();
  }
  pair.append(text.substr(pos));
  const auto arrow = pair.find(kArrow);
  if (arrow == std::string::npos) return std::nullopt;
  return std::pair(pair.substr(0, arrow), pair.substr(arrow + kArrow.size()));
}

std::string strip_quotes(std::string_view text) {
  // Both marks are ASCII, so bytes can be compared directly.
  const auto is_quote = [](char c) { return c == '\'' || c == '"'; };
  while (!text.empty() && is_quote(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_quote(text.back())) text.remove_suffix(1);
  return std::string(text);
}

void UniqueEntries::add(std::string entry) {
  // The lower-cased form serves only as the key, so the first spelling is kept: "Um" followed by
  // "um" leaves "Um".
  if (seen_.insert(unicode::to_lower(entry)).second) entries_.push_back(std::move(entry));
}

}  // namespace murmurpad::core
