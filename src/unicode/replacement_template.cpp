#include "unicode/replacement_template.hpp"

#include <charconv>
#include <optional>

namespace murmurpad::unicode {
namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

struct Reference {
  std::string_view name;  // a group number when it parses as one
  std::size_t length;     // bytes of the template the reference takes, "$" included
};

// The reference at the start of text, which begins with "$".
std::optional<Reference> parse_reference(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  if (text[1] == '{') {
    const std::size_t close = text.find('}', 2);
    if (close == std::string_view::npos) return std::nullopt;
    return Reference{text.substr(2, close - 2), close + 1};
  }
  std::size_t end = 1;
  while (end < text.size() && is_name_char(text[end])) ++end;
  if (end == 1) return std::nullopt;
  return Reference{text.substr(1, end - 1), end};
}

// A name is a group number when the whole of it parses as an unsigned number (as Rust's
// usize parse does, a leading "+" is allowed and overflow makes it a name).
std::optional<std::size_t> group_number(std::string_view name) {
  if (name.starts_with('+')) name.remove_prefix(1);
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (name.empty() || error != std::errc() || end != name.data() + name.size()) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

void expand_replacement(std::string_view replacement, const RegexCaptures& caps, std::string& out) {
  while (!replacement.empty()) {
    const std::size_t dollar = replacement.find('$');
    if (dollar == std::string_view::npos) break;
    out.append(replacement.substr(0, dollar));
    replacement.remove_prefix(dollar);
    if (replacement.starts_with("$$")) {
      out.push_back('$');
      replacement.remove_prefix(2);
      continue;
    }
    const auto reference = parse_reference(replacement);
    if (!reference) {
      out.push_back('$');
      replacement.remove_prefix(1);
      continue;
    }
    const auto number = group_number(reference->name);
    const auto group = number ? caps.group(*number) : caps.named(reference->name);
    if (group) out.append(group->text);
    replacement.remove_prefix(reference->length);
  }
  out.append(replacement);
}

}  // namespace murmurpad::unicode
