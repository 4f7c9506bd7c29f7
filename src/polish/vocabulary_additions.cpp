/*
 * Merges new terms into the stored vocabulary and then brings the cached copy and the pages into
 * line with the file. add_vocabulary_terms takes the process-wide mutex, then the file's lock,
 * reads and normalises the entries, filters the given terms and writes the result. The cached copy
 * is set and the events are sent only after the write has succeeded, so a failed write leaves both
 * as they were. The small helpers split and join the one-entry-per-line text and recognise code
 * identifiers.
 */
#include "polish/vocabulary_additions.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "commands/front_end_events.hpp"
#include "core/settings_text.hpp"
#include "core/text_setting.hpp"
#include "core/vocabulary.hpp"
#include "log/log.hpp"
#include "os/atomic_file.hpp"
#include "os/file_lock.hpp"
#include "polish/vocabulary_log.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::polish {
namespace {

bool is_ascii_lower_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool has_alphabetic(std::string_view term) {
  for (std::size_t pos = 0; pos < term.size();) {
    if (unicode::is_alphabetic(unicode::decode_next(term, pos))) return true;
  }
  return false;
}

// part_empty is true at the start and after each hyphen, so a leading, doubled or trailing hyphen
// is refused: "-a", "a--b" and "a-" all fail, "a-b" passes.
bool is_lower_kebab_case(std::string_view term) {
  bool part_empty = true;
  for (char c : term) {
    if (c == '-') {
      if (part_empty) return false;
      part_empty = true;
    } else if (is_ascii_lower_or_digit(c)) {
      part_empty = false;
    } else {
      return false;
    }
  }
  return !part_empty;
}

std::vector<std::string> existing_entries(std::string_view text) {
  std::vector<std::string> entries;
  // A missing final newline is covered by min(), which turns npos into the text's length; start
  // then passes the end and the loop stops. "a\n\n b " gives "a" and "b".
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (auto line = unicode::trim(text.substr(start, end - start)); !line.empty()) {
      entries.emplace_back(line);
    }
    start = end + 1;
  }
  return entries;
}

std::string join_entries(const std::vector<std::string>& entries) {
  std::string joined;
  for (const auto& entry : entries) {
    if (!joined.empty()) joined += '\n';
    joined += entry;
  }
  return joined;
}

// The stored text as it is, empty when there is no file or it is not UTF-8; the caller holds the
// file's lock.
Result<std::string> read_stored_vocabulary(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::string();
  auto bytes = os::read_file(path);
  // An unfit file is moved aside and counts as empty. If the move fails, the error stops the
  // addition, so the later write cannot replace that file.
  if (!bytes && bytes.error().kind == ErrorKind::unfit_file) {
    core::warn_unfit_file(path, "vocabulary file", bytes.error().text);
    if (Result<std::filesystem::path> aside = core::move_aside_invalid_locked(path); !aside) {
      return fail("Failed to read vocabulary file: " + aside.error());
    }
    return std::string();
  }
  if (!bytes) return fail("Failed to read vocabulary file: " + bytes.error().text);
  if (!unicode::is_valid_utf8(*bytes)) return std::string();
  return std::move(*bytes);
}

void vocabulary_info(std::string message) {
  log::info(kVocabularyLogTarget, std::move(message));
}

}  // namespace

std::string vocabulary_list_form(const std::vector<std::string>& terms) {
  std::string list = "[";
  for (const auto& term : terms) {
    // A size above 1 means that a term already follows the opening bracket; an empty list gives
    // "[]".
    if (list.size() > 1) list += ", ";
    list += unicode::debug_quoted(term);
  }
  return list + "]";
}

// One mutex for the whole process, created on first use. It does not hold back other processes;
// the file's lock does that.
runtime::AsyncMutex& vocabulary_mutex() {
  static runtime::AsyncMutex mutex;
  return mutex;
}

bool is_technical_artifact(std::string_view term) {
  // The letter test lets a number such as "1_000" through. The hyphen rule takes lower case only:
  // "gpt-4" is an artifact, "GPT-4" is not.
  if (term.find('_') != std::string_view::npos && has_alphabetic(term)) return true;
  return term.find('-') != std::string_view::npos && is_lower_kebab_case(term);
}

// Changes the file only; the cached copy and the events are left to the caller.
Result<> write_vocabulary_file(std::string_view content) {
  auto path = core::settings_file_path("vocabulary.txt");
  if (!path) return fail(path.error());
  return core::write_settings_file(*path, content, "vocabulary");
}

boost::asio::awaitable<Result<std::vector<std::string>>> add_vocabulary_terms(
    const core::AppState& state, std::vector<std::string> terms) {
  vocabulary_info("📝 [Vocabulary] Attempting to add terms: " + vocabulary_list_form(terms));
  // Held to the end, so the cached copy and the events follow in the same order as the writes.
  // After this point nothing is awaited, so the file's lock is not held across a suspension.
  auto guard = co_await vocabulary_mutex().lock();
  auto path = core::settings_file_path("vocabulary.txt");
  if (!path) co_return fail(path.error());
  // The file's lock is held from the read to the write, and the file is read rather than the
  // cached copy, so an entry another process saved meanwhile is kept.
  Result<os::FileLockGuard> held = os::lock_file(*path);
  if (!held) co_return fail(std::move(held.error()));
  auto stored = read_stored_vocabulary(*path);
  if (!stored) {
    log::warn(kVocabularyLogTarget,
              "📝 [Vocabulary] Failed to read the vocabulary; nothing added: " + stored.error());
    co_return fail(stored.error());
  }
  const std::vector<std::string> existing = existing_entries(*stored);
  vocabulary_info(fmt::format("📝 [Vocabulary] Existing entries ({}): {}", existing.size(),
                              vocabulary_list_form(existing)));
  std::vector<std::string> working = core::normalize_vocabulary_entries(existing);
  std::set<std::string> seen;
  // Keys are lower-cased for comparison only; working keeps the spelling that is written back.
  for (const auto& entry : working) seen.insert(unicode::to_lower(entry));
  std::vector<std::string> added;
  for (const auto& given : terms) {
    // Checked before each term and counting those just added: with 99 entries one new term fits,
    // and the next stops the loop.
    if (working.size() >= kVocabularyWordLimit) {
      log::warn(kVocabularyLogTarget, fmt::format("📝 [Vocabulary] Reached {} word limit, stopping",
                                                  kVocabularyWordLimit));
      break;
    }
    // Only accepted terms count. With an empty vocabulary, "Foo", "foo", "Bar", "Baz" adds "Foo"
    // and "Bar" and stops at "Baz".
    if (added.size() >= kBatchAddLimit) {
      vocabulary_info(
          fmt::format("📝 [Vocabulary] Reached batch add limit ({}), stopping", kBatchAddLimit));
      break;
    }
    const std::string term(unicode::trim(given));
    if (term.empty() || is_technical_artifact(term)) continue;
    // The insert both tests and records the term, so a repeat within the same batch is caught too.
    if (!seen.insert(unicode::to_lower(term)).second) continue;
    working.push_back(term);
    added.push_back(term);
  }
  // Also reached when a limit or the identifier test left nothing; the normalised entries are then
  // not written back.
  if (added.empty()) {
    vocabulary_info("📝 [Vocabulary] No new words to add (all duplicates or empty)");
    co_return added;
  }
  const std::string content = join_entries(working);
  vocabulary_info(fmt::format("📝 [Vocabulary] Saving {} total words to file, added: {}",
                              working.size(), vocabulary_list_form(added)));
  if (auto written = os::write_file_atomic(*path, content, 0600); !written) {
    co_return fail("Failed to write vocabulary: " + written.error());
  }
  vocabulary_info("📝 [Vocabulary] File saved successfully");
  state.vocabulary->set(content);
  vocabulary_info("📝 [Vocabulary] State updated successfully");
  commands::emit_event("vocabulary-updated", nlohmann::ordered_json(content));
  vocabulary_info("📝 [Vocabulary] Emitted vocabulary-updated event");
  // The double braces build an object, {"terms": [...]}, with only the new terms, whereas the
  // event before it carries the full text.
  commands::emit_event("vocabulary-added", nlohmann::ordered_json{{"terms", added}});
  vocabulary_info(fmt::format("📝 [Vocabulary] Successfully added {} words: {}", added.size(),
                              vocabulary_list_form(added)));
  co_return added;
}

}  // namespace murmurpad::polish
