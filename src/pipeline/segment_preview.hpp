// The live preview of a long recording whose segments arrive one by one (and possibly out of
// order): the text so far, joined without repeating the words in which two parts overlap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/result_message.hpp"

namespace murmurpad::pipeline {

// The preview of the segments received so far, `segment_count` being the recording's number of
// segments; none when no segment has text yet.
std::optional<std::string> assemble_segment_preview(
    const std::vector<TranscriptionResultMessage>& segments, std::uint64_t segment_count);

// Joins two partial texts, dropping the start of `b` that repeats the end of `a` (word by word for
// English, character by character otherwise); `a` keeps its version of the overlap.
std::string join_preview_parts(std::string_view a, std::string_view b);

}  // namespace murmurpad::pipeline
