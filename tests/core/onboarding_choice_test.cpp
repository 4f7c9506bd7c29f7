/*
 * Checks that the onboarding choice survives being written and read back as JSON, and that the
 * file is private to its owner. A missing file or content that names no choice reads as no choice,
 * not as an error. Content that is not UTF-8 does the same but leaves a warning, and a failed read
 * is an error.
 */
#include "core/onboarding_choice.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "log/log.hpp"
#include "permission_bits.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

TEST(OnboardingChoice, WritesTheChoiceAsAJsonString) {
  TempHome home;
  const fs::path file = home.data_dir() / "onboarding_choice.json";
  EXPECT_EQ(read_onboarding_choice().value(), std::nullopt);

  ASSERT_TRUE(write_onboarding_choice(OnboardingChoice::Cloud));
  EXPECT_EQ(read_file(file), "\"Cloud\"");
  // Only the owner may read or write the file. The helper gives 0 when it cannot examine a file,
  // so a missing one fails this check too.
  EXPECT_EQ(permission_bits(file), 0600u);
  EXPECT_EQ(read_onboarding_choice().value(), OnboardingChoice::Cloud);

  ASSERT_TRUE(write_onboarding_choice(OnboardingChoice::Local));
  EXPECT_EQ(read_file(file), "\"Local\"");
  EXPECT_EQ(read_onboarding_choice().value(), OnboardingChoice::Local);
}

TEST(OnboardingChoice, AnythingButAnExactNameIsSilentlyNoChoice) {
  TempHome home;
  const fs::path file = home.data_dir() / "onboarding_choice.json";
  // White space around the JSON value is allowed, and so is an object with the name as its key and
  // null as its value. The name must match in case, and trailing text spoils the value.
  const std::vector<std::pair<std::string, std::optional<OnboardingChoice>>> cases = {
      {"\"Local\"\n", OnboardingChoice::Local},
      {" \"Cloud\" ", OnboardingChoice::Cloud},
      {R"({"Cloud": null})", OnboardingChoice::Cloud},
      {"Cloud", std::nullopt},
      {"\"cloud\"", std::nullopt},
      {"\"LOCAL\"", std::nullopt},
      {"", std::nullopt},
      {"\"Local\" x", std::nullopt},
      {"\"Hybrid\"", std::nullopt},
      {R"({"Cloud": 1})", std::nullopt},
      {"null", std::nullopt},
  };
  // One capture spans the whole table, so a warning from any row fails the check after the loop.
  log::ScopedCapture capture;
  for (const auto& [content, expected] : cases) {
    write_file(file, content);
    EXPECT_EQ(read_onboarding_choice().value(), expected) << content;
  }
  EXPECT_TRUE(capture.records().empty());
}

TEST(OnboardingChoice, UnreadableFiles) {
  TempHome home;
  const fs::path file = home.data_dir() / "onboarding_choice.json";
  // The byte 0xc0 never occurs in UTF-8, so the file is rejected as text before its JSON could
  // matter.
  write_file(file, "\"Lo\xc0\"");
  log::ScopedCapture capture;
  EXPECT_EQ(read_onboarding_choice().value(), std::nullopt);
  EXPECT_TRUE(capture.contains(
      log::Level::warn, "onboarding choice is not valid UTF-8; ignoring and using defaults"));

  fs::remove(file);
  fs::create_directory(file);
  auto read = read_onboarding_choice();
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "Failed to read onboarding choice: Is a directory");
}

}  // namespace
}  // namespace murmurpad::core
