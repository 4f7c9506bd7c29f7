/*
 * Supplies the built-in filler words per language and keeps the user's own list in a settings
 * file. That file may also hold replacement rules, recognised by their arrow. Reading and writing
 * both separate rules from words and hand the rules to the text replacements, so that the file
 * ends up with words only. Rules are moved before the file is rewritten, because the rewrite drops
 * them.
 */
#include "core/filler_words.hpp"

#include <algorithm>
#include <array>

#include "core/entry_text.hpp"
#include "core/settings_text.hpp"
#include "core/text_replacements.hpp"
#include "core/text_setting.hpp"
#include "core/vocabulary.hpp"
#include "unicode/regex.hpp"
#include "unicode/text.hpp"

namespace murmurpad::core {
namespace {

constexpr std::string_view kFillerWordsFile = "custom_filler_words.txt";

// A language's words under every code that selects it.
struct BuiltinWords {
  std::vector<std::string_view> keys;
  std::vector<std::string_view> words;
};

// English first: every other language adds the English words to its own.
const std::array<BuiltinWords, 16>& builtin_table() {
  static const std::array<BuiltinWords, 16> table = {{
      {{"en"}, {"um", "uh", "hmm", "er", "uhm", "umm", "uhh", "erm"}},
      {{"zh", "zh-Hans", "zh-Hant"}, {"呃", "嗯", "唔", "额"}},
      {{"ja"}, {"えーと", "ええ", "うーん"}},
      {{"ko"}, {"음", "어"}},
      {{"fr"}, {"euh", "heu", "ben", "bah"}},
      {{"de"}, {"äh", "ähm", "hm"}},
      {{"es"}, {"eh"}},
      {{"it"}, {"ehm"}},
      {{"pt"}, {"né"}},
      {{"ru"}, {"э", "эм"}},
      {{"nl"}, {"eh", "uhm"}},
      {{"ar"}, {"هاه", "آه", "إيه"}},
      {{"hi"}, {"अं", "उम", "हां"}},
      {{"th"}, {"เอ่อ", "อืม", "อ่า"}},
      {{"tr"}, {"ee", "aa", "hım"}},
      {{"vi"}, {"ờ", "ừ", "à", "ư"}},
  }};
  return table;
}

void append(std::vector<std::string>& out, const std::vector<std::string_view>& words) {
  out.insert(out.end(), words.begin(), words.end());
}

// Exact, case-sensitive match on the whole code: "zh-Hans" is found, "pt-BR" is not. Returns a
// pointer into the static table, or null.
const BuiltinWords* find_language(std::string_view key) {
  for (const auto& entry : builtin_table()) {
    if (std::find(entry.keys.begin(), entry.keys.end(), key) != entry.keys.end()) return &entry;
  }
  return nullptr;
}

// One word with a Latin letter is enough for the whole list to count as Latin.
bool written_in_latin(const std::vector<std::string_view>& words) {
  static const unicode::Regex latin = unicode::Regex::fixed(R"(\p{sc=Latin})");
  return std::any_of(words.begin(), words.end(),
                     [](std::string_view word) { return latin.is_match(word); });
}

}  // namespace

// A language's own words come first, then the English ones: "de" gives "äh", "ähm", "hm" and then
// "um", "uh" and so on. No language, or an unknown one, gives English alone.
std::vector<std::string> builtin_filler_words(std::optional<std::string_view> language) {
  const auto& table = builtin_table();
  const auto& english = table.front().words;
  std::vector<std::string> words;
  if (language == "all") {
    for (const auto& entry : table) {
      for (std::string_view word : entry.words) {
        // Several languages share words, such as "eh" (Spanish and Dutch); the first one met is
        // kept.
        if (std::find(words.begin(), words.end(), word) == words.end()) words.emplace_back(word);
      }
    }
    return words;
  }
  const std::string_view key = language.value_or("en");
  // English is left out here because its words are appended below anyway.
  if (const BuiltinWords* entry = find_language(key); entry && key != "en") {
    append(words, entry->words);
  }
  append(words, english);
  return words;
}

// Differs from builtin_filler_words in when English is added: "fr" gives only the French words,
// while "ru" gives "э", "эм" and the English ones.
std::vector<std::string> builtin_filler_words_for_text(std::string_view language) {
  const BuiltinWords* entry = find_language(language);
  // Retries with the part before the first '-' or '_', so "pt-BR" finds "pt". Trying the full code
  // first lets regional entries win.
  if (!entry) entry = find_language(language.substr(0, language.find_first_of("-_")));
  if (!entry) entry = &builtin_table().front();
  std::vector<std::string> words;
  append(words, entry->words);
  // The English fallback is itself Latin, so its words are not added twice.
  if (!written_in_latin(entry->words)) append(words, builtin_table().front().words);
  return words;
}

// An arrow anywhere in the trimmed text makes it a rule; blank lines are dropped. Each group then
// goes through its own normalisation.
FillerEntries partition_filler_entries(const std::vector<std::string>& texts) {
  std::vector<std::string> words;
  std::vector<std::string> rules;
  for (const auto& text : texts) {
    const std::string_view trimmed = unicode::trim(text);
    if (trimmed.empty()) continue;
    (contains_arrow(trimmed) ? rules : words).emplace_back(trimmed);
  }
  return {normalize_vocabulary_entries(words), normalize_replacement_rules(rules)};
}

Result<FillerEntries> read_filler_file_entries() {
  auto path = settings_file_path(kFillerWordsFile);
  if (!path) return fail(path.error());
  auto lines = read_setting_lines(*path, "custom filler words file");
  if (!lines) return fail(lines.error());
  return partition_filler_entries(*lines);
}

// Reading can write: rules found in the file are moved out, and only after that succeeds is the
// file rewritten with the words alone. If the rewrite fails, the call fails as well.
Result<std::vector<std::string>> read_custom_filler_words() {
  auto read = read_filler_file_entries();
  if (!read) return fail(read.error());
  FillerEntries& entries = *read;
  // A failed move keeps the rules in this file for the next attempt; the words are still good.
  if (!entries.rules.empty() && migrate_replacement_rules(entries.rules).has_value()) {
    if (auto written = write_custom_filler_words(entries.words); !written) {
      return fail(written.error());
    }
  }
  return std::move(entries.words);
}

Result<> write_custom_filler_words(const std::vector<std::string>& texts) {
  const FillerEntries entries = partition_filler_entries(texts);
  if (!entries.rules.empty()) {
    // Returning here leaves the file untouched, so a failed move does not lose rules already
    // stored in it.
    if (auto migrated = migrate_replacement_rules(entries.rules); !migrated) return migrated;
  }
  auto path = settings_file_path(kFillerWordsFile);
  if (!path) return fail(path.error());
  return write_settings_file(*path, join_lines(entries.words), "custom filler words");
}

}  // namespace murmurpad::core
