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

}  // namespace murmurpad::pipeline
