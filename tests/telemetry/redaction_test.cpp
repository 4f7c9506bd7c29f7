/*
 * Feeds the texts of a JSON file to redact_sensitive_text and compares the answers exactly.
 */
#include "telemetry/redaction.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "support/temp_home.hpp"

namespace murmurpad::telemetry {
namespace {

// The cases are shared with the pages' own redaction (ui/src/lib/analytics), which must give
// the same answers.
TEST(Redaction, PlaceholdersAndLengthLimitOfTheSharedVectors) {
  // Without the variable the path is relative, so the test must then be started from the top of
  // the source tree.
  const char* source_dir = std::getenv("MURMURPAD_SOURCE_DIR");
  const std::filesystem::path path = std::filesystem::path(source_dir != nullptr ? source_dir : ".") /
                                     "tests/telemetry/golden/redaction_vectors.json";
  const auto text = murmurpad::testing::read_file(path);
  ASSERT_TRUE(text.has_value()) << "missing " << path;
  const nlohmann::json vectors = nlohmann::json::parse(*text);
  // A file cut down to a few cases or none would otherwise pass the loop unnoticed.
  ASSERT_GE(vectors.at("cases").size(), 10u);
  for (const auto& c : vectors.at("cases")) {
    const std::string input = c.at("text");
    EXPECT_EQ(redact_sensitive_text(input), c.at("expected").get<std::string>()) << input;
  }
}

}  // namespace
}  // namespace murmurpad::telemetry
