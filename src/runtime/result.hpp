// Result<T>: the value of an operation or the text of its failure. Failures cross module
// boundaries as text built from a fixed prefix and the cause ("Failed to read configs: " + cause).
#pragma once

#include <expected>
#include <string>

namespace murmurpad {

template <class T = void>
using Result = std::expected<T, std::string>;

// Shorthand for returning a failure: `return fail("Failed to read " + what + ": " + cause);`
inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace murmurpad
