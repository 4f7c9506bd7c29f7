// The log target of the result pipeline.
#pragma once

#include <string_view>

namespace murmurpad::pipeline {

inline constexpr std::string_view kPipelineLogTarget =
    "murmurpad_speech::modules::result_processor";

}  // namespace murmurpad::pipeline
