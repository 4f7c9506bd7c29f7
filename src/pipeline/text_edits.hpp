// Plain string edits shared by the transcript rules.
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::pipeline {

// Every non-overlapping occurrence of `from`, left to right, replaced by `to`; an empty `from`
// changes nothing.
std::string replace_all_exact(std::string_view text, std::string_view from, std::string_view to);

// When the text holds two U+0020 spaces in a row, every run of them becomes one.
std::string collapse_space_runs(std::string_view text);

}  // namespace murmurpad::pipeline
