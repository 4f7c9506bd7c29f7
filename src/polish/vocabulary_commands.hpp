// The vocabulary editor's save command: the user's whole vocabulary text, one term a line,
// written as it stands and taken as the vocabulary the next dictation uses.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/app_state.hpp"

namespace murmurpad::polish {

// The editor accepts at most this many lines.
inline constexpr std::size_t kVocabularyLineLimit = 100;

// Lines end at a line feed (a carriage return before it belongs to the break); a final line feed
// starts no further line, an empty text has none; blank lines count.
std::size_t vocabulary_line_count(std::string_view text);

// Registers `save_vocabulary` over the vocabulary slot of `state`; call once.
void register_vocabulary_commands(core::AppState state);

}  // namespace murmurpad::polish
