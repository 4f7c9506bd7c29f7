/*
 * Stores dictionary keys as paths through numbered nodes and rewrites text by greedy longest
 * match. Loading splits a table into lines and feeds each usable one to insert, which grows the
 * node list, the child map and the longest key length together. Conversion then only reads them,
 * using that length to bound its search.
 */
#include "text/conversion_trie.hpp"

#include "unicode/utf8.hpp"

namespace murmurpad::text {
namespace {

// A character needs 21 bits; the node index goes above them.
std::uint64_t child_key(std::uint32_t node, char32_t c) {
  return (static_cast<std::uint64_t>(node) << 21) | static_cast<std::uint64_t>(c);
}

bool is_field_separator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The first two fields of a line.
std::vector<std::string_view> leading_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (fields.size() < 2) {
    while (pos < line.size() && is_field_separator(line[pos])) ++pos;
    if (pos == line.size()) break;
    const std::size_t start = pos;
    while (pos < line.size() && !is_field_separator(line[pos])) ++pos;
    fields.push_back(line.substr(start, pos - start));
  }
  return fields;
}

}  // namespace

ConversionTrie::ConversionTrie() : node_values_{kNoValue} {}

std::uint32_t ConversionTrie::child(std::uint32_t node, char32_t c) const {
  const auto found = children_.find(child_key(node, c));
  return found == children_.end() ? 0 : found->second;
}

void ConversionTrie::insert(std::u32string_view key, std::string value) {
  if (key.empty()) return;
  std::uint32_t node = 0;
  for (char32_t c : key) {
    // A new node's number is the current size of node_values_, so the push that follows must
    // happen for each added child or numbers and slots drift apart.
    const auto [it, added] =
        children_.try_emplace(child_key(node, c), static_cast<std::uint32_t>(node_values_.size()));
    if (added) node_values_.push_back(kNoValue);
    node = it->second;
  }
  // Bound after the loop because push_back may move the vector's storage.
  std::int32_t& slot = node_values_[node];
  if (slot == kNoValue) {
    slot = static_cast<std::int32_t>(values_.size());
    values_.push_back(std::move(value));
    ++entry_count_;
  } else {
    values_[static_cast<std::size_t>(slot)] = std::move(value);
  }
  if (key.size() > max_key_length_) max_key_length_ = key.size();
}

std::size_t ConversionTrie::load_opencc_text(std::string_view table) {
  std::size_t read = 0;
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    const std::string_view line = table.substr(0, end);
    // Without a line feed, end is npos and end + 1 would wrap to 0, handing back the same line
    // forever.
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    const auto fields = leading_fields(line);
    if (fields.size() < 2) continue;
    insert(unicode::to_utf32(fields[0]), std::string(fields[1]));
    ++read;
  }
  return read;
}

std::string ConversionTrie::convert(std::string_view text) const {
  const std::u32string chars = unicode::to_utf32(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < chars.size()) {
    std::size_t best_length = 0;
    std::int32_t best_value = kNoValue;
    std::uint32_t node = 0;
    for (std::size_t k = 0; k < max_key_length_ && i + k < chars.size(); ++k) {
      node = child(node, chars[i + k]);
      if (node == 0) break;
      // A hit does not stop the walk, as a longer key may follow. With keys "a" and "abc", the
      // text "abd" records "a", fails at "d" and falls back to "a"; scanning then resumes at "b".
      if (node_values_[node] != kNoValue) {
        best_length = k + 1;
        best_value = node_values_[node];
      }
    }
    if (best_value == kNoValue) {
      unicode::append_utf8(out, chars[i]);
      ++i;
    } else {
      out += values_[static_cast<std::size_t>(best_value)];
      i += best_length;
    }
  }
  return out;
}

}  // namespace murmurpad::text
