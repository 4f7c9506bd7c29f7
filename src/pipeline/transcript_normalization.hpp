// Repairs the punctuation speech services return: marks in the script of the surrounding text,
// no space before marks, no doubled marks, no marks glued to emoji, single spaces.
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::pipeline {

std::string normalize_transcript_text(std::string_view text);

// Keeps the first mark of every run of sentence marks ("Wait!!!" -> "Wait!", "好的。。。" ->
// "好的。"); a run after "." keeps only the dots of a relative path ("../dir").
std::string collapse_repeated_punctuation(std::string_view text);

}  // namespace murmurpad::pipeline
