// Joining transcript pieces, such as text transcribed early and text that arrived later,
// without repeating the words where two pieces overlap.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmurpad::pipeline {

// Joins a and b, writing the longest overlap (at most 48 characters) once: an overlap counts
// only when the end of a equals the start of b exactly, holds more than white space, and cuts
// through no word at either end (each CJK character is a word of its own). Without one, the pieces
// are joined with a single space.
std::string merge_with_overlap(std::string_view a, std::string_view b);

// The pieces in order, each merged onto the text so far.
std::string merge_segments(const std::vector<std::string>& pieces);

// a and b with one space between them, unless one already stands at the join. `a` must not be
// empty.
std::string join_with_space(std::string_view a, std::string_view b);

// Byte ranges [start, end) of the runs of ASCII letters, digits, apostrophes and hyphens.
std::vector<std::pair<std::size_t, std::size_t>> word_spans(std::string_view text);

}  // namespace murmurpad::pipeline
