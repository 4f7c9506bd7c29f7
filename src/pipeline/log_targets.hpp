// The log targets that several sources of this module write under.
#pragma once

#include <string_view>

namespace murmurpad::pipeline {

inline constexpr std::string_view kResultProcessorTarget =
    "murmurpad_speech::modules::result_processor";

}  // namespace murmurpad::pipeline
