// The Volcano Engine variant setting ("volcanoengine_variant.txt"). Only the standard workflow
// exists: every stored name, and a missing or empty file, reads as "standard".
#pragma once

#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::core {

inline constexpr std::string_view kStandardVolcanoEngineVariant = "standard";

// "standard". Failures: the settings directory's error, and
// "Failed to read Volcengine variant file: <cause>" for a file that exists but cannot be read.
Result<std::string> read_volcano_engine_variant();

// The standard workflow applies whatever was asked; any name but "standard" (ASCII case ignored,
// not trimmed) is logged as deprecated.
void resolve_volcano_engine_variant(std::string_view variant);

}  // namespace murmurpad::core
