/*
 * Builds edited copies of byte strings by exact matching, with no knowledge of case or word
 * limits. The replacing and collapsing functions return new strings, while strip_affixes only
 * narrows a view, so its result points into the caller's buffer and must not outlive it.
 */
#include "pipeline/text_edits.hpp"

namespace murmurpad::pipeline {

std::string replace_all_exact(std::string_view text, std::string_view from, std::string_view to) {
  std::size_t found = from.empty() ? std::string_view::npos : text.find(from);
  if (found == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t last = 0;
  while (found != std::string_view::npos) {
    out.append(text.substr(last, found - last));
    // The search goes on behind the match in the source, so inserted text is never searched: "aaa"
    // with "aa" to "b" gives "ba".
    out.append(to);
    last = found + from.size();
    found = text.find(from, last);
  }
  out.append(text.substr(last));
  return out;
}

std::string collapse_space_runs(std::string_view text) {
  if (text.find("  ") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  return out;
}

std::string_view strip_affixes(std::string_view text,
                               std::initializer_list<std::string_view> prefixes,
                               std::initializer_list<std::string_view> suffixes) {
  // Passes repeat until one removes nothing, so list order cannot hide a prefix: "。 、x" with " ",
  // "、", "。" loses "。" first, the rest in pass two.
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (std::string_view prefix : prefixes) {
      if (!prefix.empty() && text.starts_with(prefix)) {
        text.remove_prefix(prefix.size());
        stripped = true;
      }
    }
  }
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (std::string_view suffix : suffixes) {
      if (!suffix.empty() && text.ends_with(suffix)) {
        text.remove_suffix(suffix.size());
        stripped = true;
      }
    }
  }
  return text;
}

}  // namespace murmurpad::pipeline
