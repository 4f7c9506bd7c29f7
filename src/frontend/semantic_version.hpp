// A semantic version (major.minor.patch, an optional pre-release after "-" and optional build
// metadata after "+"), read by the rules of Semantic Versioning 2.0.0: numbers without leading
// zeros, identifiers of ASCII letters, digits and hyphens, numeric pre-release identifiers without
// leading zeros.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::frontend {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;     // "nightly.4", empty for none
  std::string build_metadata;  // empty for none

  // Fails with "invalid version `<text>`: <what is wrong>".
  static Result<SemanticVersion> parse(std::string_view text);
  // The text form parse() reads back.
  std::string to_string() const;

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

}  // namespace murmurpad::frontend
