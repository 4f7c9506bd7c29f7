// Adding learned terms to the user's vocabulary: "vocabulary.txt" in the settings directory, the
// cached copy in AppState and the pages (events "vocabulary-updated" and "vocabulary-added") are
// kept in step. Every change of the file runs under vocabulary_mutex(), so an addition and a save
// from the editor never lose each other's entries.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/result.hpp"

namespace murmurpad::polish {

// An addition stops once the vocabulary holds this many entries.
inline constexpr std::size_t kVocabularyWordLimit = 100;
// One addition adds at most this many terms.
inline constexpr std::size_t kBatchAddLimit = 2;

// Held by whoever reads, changes and writes back the vocabulary file.
runtime::AsyncMutex& vocabulary_mutex();

// True for a code identifier that must not become a vocabulary term: a snake_case name (an
// underscore and a letter) or a lower-case kebab-case name of ASCII letters, digits and single
// hyphens.
bool is_technical_artifact(std::string_view term);

// Replaces "vocabulary.txt" with the content, atomically, readable by the owner only. The caller
// holds vocabulary_mutex().
Result<> write_vocabulary_file(std::string_view content);

// Adds the terms not yet present (case-insensitively), within the limits, after normalising the
// stored entries, which are read from the file (not the cached copy) under the file's lock held
// until the write, so entries another process saved are kept; writes the file, the AppState copy
// and sends both events only when a term was added. Answers the added terms. A stored vocabulary that cannot be read fails the addition
// with that error and nothing is written.
boost::asio::awaitable<Result<std::vector<std::string>>> add_vocabulary_terms(
    const core::AppState& state, std::vector<std::string> terms);

}  // namespace murmurpad::polish
