// Text helpers shared by the list settings (vocabulary, filler words, replacement rules), whose
// entries may be pairs written "left -> right" or "left → right".
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmurpad::core {

// True when the text holds "->" or "→" (U+2192).
bool contains_arrow(std::string_view text);

// The parts before and after the first arrow, with every "→" read as "->" first (so the part
// after may hold further arrows); nullopt without an arrow. The parts are not trimmed.
std::optional<std::pair<std::string, std::string>> split_at_arrow(std::string_view text);

// Removes apostrophes and quotation marks from both ends, as many as stand there.
std::string strip_quotes(std::string_view text);

// Collects entries in order, dropping any whose lower-cased form was already added.
class UniqueEntries {
 public:
  void add(std::string entry);
  std::vector<std::string> take() && { return std::move(entries_); }

 private:
  std::vector<std::string> entries_;
  std::set<std::string> seen_;
};

}  // namespace murmurpad::core
