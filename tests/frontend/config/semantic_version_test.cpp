/*
 * Checks that SemanticVersion::parse() splits a version text into its parts and that to_string()
 * gives the same text back, then that malformed texts are refused with a message naming the faulty
 * part. Both tests run over tables, so a new case is one more row.
 */
#include "frontend/semantic_version.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace murmurpad::frontend {
namespace {

// Lets the table rows leave out the pre-release and build parts, which are then empty.
SemanticVersion version(std::uint64_t major, std::uint64_t minor, std::uint64_t patch,
                        std::string pre_release = "", std::string build_metadata = "") {
  return SemanticVersion{major, minor, patch, std::move(pre_release), std::move(build_metadata)};
}

TEST(SemanticVersion, ReadsAndWritesBack) {
  // Only the first hyphen starts the pre-release, so "alpha-1.0.x" stays whole. Build metadata
  // keeps its leading zeros, as in "001". The last row is the largest 64-bit number.
  const struct {
    const char* text;
    SemanticVersion expected;
  } cases[] = {
      {"1.8.7-nightly.4", version(1, 8, 7, "nightly.4")},
      {"0.0.0", version(0, 0, 0)},
      {"10.20.30", version(10, 20, 30)},
      {"1.0.0-alpha-1.0.x", version(1, 0, 0, "alpha-1.0.x")},
      {"1.0.0+build.5", version(1, 0, 0, "", "build.5")},
      {"1.0.0-rc.1+001", version(1, 0, 0, "rc.1", "001")},
      {"18446744073709551615.0.0", version(18446744073709551615u, 0, 0)},
  };
  for (const auto& [text, expected] : cases) {
    Result<SemanticVersion> parsed = SemanticVersion::parse(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, expected) << text;
    // Writing back has to restore the exact text, which comparing the fields alone would not show.
    EXPECT_EQ(parsed->to_string(), text);
  }
}

TEST(SemanticVersion, RefusesWhatIsNotAVersion) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "expected major.minor.patch"},
      {"1.2", "expected major.minor.patch"},
      {"1.2.3.4", "the patch version is not a number"},
      {"01.2.3", "the major version has a leading zero"},
      {"1.x.3", "the minor version is not a number"},
      {"1.2.3-", "the pre-release has an empty identifier"},
      {"1.2.3-a..b", "the pre-release has an empty identifier"},
      {"1.2.3-01", "the pre-release has a number with a leading zero"},
      {"1.2.3-a_b", "the pre-release has an invalid character"},
      {"1.2.3+", "the build metadata has an empty identifier"},
      {"v1.2.3", "the major version is not a number"},
      {"18446744073709551616.0.0", "the major version is too large"},
  };
  for (const auto& [text, error] : cases) {
    Result<SemanticVersion> parsed = SemanticVersion::parse(text);
    ASSERT_FALSE(parsed) << text;
    // The message repeats the input in backquotes before the reason, as in "invalid version `1.2`:
    // expected major.minor.patch".
    EXPECT_EQ(parsed.error(), "invalid version `" + std::string(text) + "`: " + error);
  }
}

}  // namespace
}  // namespace murmurpad::frontend
