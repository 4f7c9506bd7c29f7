// Plain string edits shared by the transcript rules.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace murmurpad::pipeline {

// Every non-overlapping occurrence of `from`, left to right, replaced by `to`; an empty `from`
// changes nothing.
std::string replace_all_exact(std::string_view text, std::string_view from, std::string_view to);

// When the text holds two U+0020 spaces in a row, every run of them becomes one.
std::string collapse_space_runs(std::string_view text);

// Removes the given prefixes from the start and suffixes from the end for as long as any of
// them stands there.
std::string_view strip_affixes(std::string_view text,
                               std::initializer_list<std::string_view> prefixes,
                               std::initializer_list<std::string_view> suffixes);

}  // namespace murmurpad::pipeline
