// A character trie for dictionary-based script conversion: keys are character sequences, each
// with a replacement text, and conversion replaces the longest key found at each position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace murmurpad::text {

class ConversionTrie {
 public:
  ConversionTrie();

  // Adds the key, or replaces the value of a key already present. An empty key is ignored.
  void insert(std::u32string_view key, std::string value);

  // Reads a dictionary in OpenCC's text format: lines split at line feeds, fields at white
  // space; the first field is the key, the second its value (further candidates are ignored),
  // and lines with fewer than two fields are skipped. Returns the number of entries read.
  std::size_t load_opencc_text(std::string_view table);

  // Copies the text, replacing at each position the longest key that starts there by its value;
  // characters that start no key are copied unchanged.
  std::string convert(std::string_view text) const;

  std::size_t entry_count() const { return entry_count_; }
  std::size_t max_key_length() const { return max_key_length_; }

 private:
  static constexpr std::int32_t kNoValue = -1;
  std::uint32_t child(std::uint32_t node, char32_t c) const;  // 0 when absent (0 is the root)

  // Node n's value is values_[node_values_[n]]; children are kept in one map keyed by the parent
  // node and the character, which is far smaller than a map per node.
  std::vector<std::int32_t> node_values_;
  std::vector<std::string> values_;
  std::unordered_map<std::uint64_t, std::uint32_t> children_;
  std::size_t entry_count_ = 0;
  std::size_t max_key_length_ = 0;
};

}  // namespace murmurpad::text
