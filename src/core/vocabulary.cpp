#include "core/vocabulary.hpp"

#include <array>
#include <string_view>

#include "core/entry_text.hpp"
#include "core/text_setting.hpp"
#include "unicode/text.hpp"

namespace murmurpad::core {
namespace {

// ASCII white space, "," and the full-width comma "，" at the ends of a plain entry.
std::string_view strip_separators(std::string_view text) {
  constexpr std::array<std::string_view, 7> kSeparators = {" ",  "\t", "\n",    "\f",
                                                           "\r", ",",  "\uFF0C"};
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (std::string_view separator : kSeparators) {
      if (text.starts_with(separator)) {
        text.remove_prefix(separator.size());
        stripped = true;
      }
      if (text.ends_with(separator)) {
        text.remove_suffix(separator.size());
        stripped = true;
      }
    }
  }
  return text;
}

std::string clean_plain_entry(std::string_view entry) {
  return strip_quotes(strip_separators(entry));
}

// One cleaning pass over a line; empty when the line holds no entry.
std::string clean_entry_once(std::string_view raw) {
  const std::string_view line = unicode::trim(raw);
  if (line.empty()) return {};
  const auto pair = split_at_arrow(line);
  if (!pair) return clean_plain_entry(line);
  const std::string wrong = strip_quotes(unicode::trim(pair->first));
  const std::string right = strip_quotes(unicode::trim(pair->second));
  if (wrong.empty()) return {};
  if (right.empty()) return clean_plain_entry(wrong);
  return wrong + " -> " + right;
}

// The cleaned form of one line, or empty when the line holds no entry. A pass can uncover more
// to clean (blanks just inside quotes, quotes inside blanks), so passes run until the entry no
// longer changes: a stored entry then reads back as itself.
std::string clean_entry(std::string_view raw) {
  std::string entry = clean_entry_once(raw);
  for (std::string next = clean_entry_once(entry); next != entry; next = clean_entry_once(entry)) {
    entry = std::move(next);
  }
  return entry;
}

}  // namespace

std::vector<std::string> normalize_vocabulary_entries(const std::vector<std::string>& lines) {
  UniqueEntries entries;
  for (const auto& line : lines) {
    if (std::string entry = clean_entry(line); !entry.empty()) entries.add(std::move(entry));
  }
  return std::move(entries).take();
}

Result<std::string> read_vocabulary() {
  auto path = settings_file_path("vocabulary.txt");
  if (!path) return fail(path.error());
  auto lines = read_setting_lines(*path, "vocabulary file");
  if (!lines) return fail(lines.error());
  return join_lines(normalize_vocabulary_entries(*lines));
}

}  // namespace murmurpad::core
