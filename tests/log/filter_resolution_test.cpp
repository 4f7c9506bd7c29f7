/*
 * Checks how the log filter is chosen from a run-time value, the stored log_level.txt, two
 * environment variables and the default "info". resolve_log_filter returns both a usable filter
 * and a status that reports the choice and the sources behind it. Tests that touch files use a
 * TempHome, so each starts with its own data directory. The rest covers unusable stored levels,
 * the path helper and the JSON form of the status.
 */
#include "log/filter_resolution.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace murmurpad::log {
namespace {

using testing::ScopedEnv;
using testing::TempHome;

// One row of the precedence table. An empty optional for the stored level means no file at all,
// which is different from a file whose content is blank.
struct PrecedenceCase {
  std::string_view name;
  std::optional<std::string> stored;        // content of log_level.txt, or no file
  std::optional<std::string> env;           // MURMURPAD_LOG_LEVEL
  std::optional<std::string> conventional;  // SPDLOG_LEVEL
  std::optional<std::string_view> runtime;
  // In order: active filter, source, then the stored level, MURMURPAD_LOG_LEVEL and SPDLOG_LEVEL
  // as reported.
  LogFilterStatus expected;
};

TEST(FilterResolutionTest, PrecedenceOfTheSources) {
  using S = LogFilterSource;
  // The order is run-time value, stored level, MURMURPAD_LOG_LEVEL, SPDLOG_LEVEL, then "info".
  // Text is trimmed first, and what is blank after that counts as absent. Sources that lose are
  // still reported: with " trace " at run time over "debug", "warn" and "error", the status lists
  // all three.
  const PrecedenceCase cases[] = {
      {"nothing set", {}, {}, {}, {}, {"info", S::Default, {}, {}, {}}},
      {"stored level beats the variable",
       " debug \n",
       "warn",
       {},
       {},
       {"debug", S::Persisted, "debug", "warn", {}}},
      {"variable beats the conventional one",
       {},
       " warn\t",
       "trace",
       {},
       {"warn", S::EnvVar, {}, "warn", "trace"}},
      {"blank variable counts as absent",
       {},
       "   ",
       "error,murmurpad=debug",
       {},
       {"error,murmurpad=debug", S::ConventionalVar, {}, {}, "error,murmurpad=debug"}},
      {"blank stored level counts as absent",
       " \n\t",
       "warn",
       {},
       {},
       {"warn", S::EnvVar, {}, "warn", {}}},
      {"empty stored level counts as absent", "", {}, {}, {}, {"info", S::Default, {}, {}, {}}},
      {"run-time value beats everything",
       "debug",
       "warn",
       "error",
       " trace ",
       {"trace", S::RuntimeOverride, "debug", "warn", "error"}},
      {"blank run-time value is skipped",
       "debug",
       {},
       {},
       "  ",
       {"debug", S::Persisted, "debug", {}, {}}},
      {"text with Unicode blanks is trimmed",
       "\u00a0warn\u3000",
       {},
       {},
       {},
       {"warn", S::Persisted, "warn", {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // A new home for each row keeps a stored level from leaking into the next one.
    TempHome home;
    ScopedEnv env(kLogLevelVariable, c.env);
    ScopedEnv conventional(kConventionalFilterVariable, c.conventional);
    if (c.stored) testing::write_file(home.data_dir() / "log_level.txt", *c.stored);

    const auto state = resolve_log_filter(c.runtime);
    ASSERT_TRUE(state.has_value()) << state.error();
    EXPECT_EQ(state->status, c.expected);
    EXPECT_EQ(state->filter.text(), c.expected.active_filter);
  }
}

TEST(FilterResolutionTest, InvalidChoiceFallsBackToInfoButStatusKeepsIt) {
  TempHome home;
  // A valid lower source shows that an invalid choice falls straight back to "info" and does not
  // move on to the variable.
  ScopedEnv env(kLogLevelVariable, "warn");
  testing::write_file(home.data_dir() / "log_level.txt", "loud");
  ScopedCapture capture;

  const auto state = resolve_log_filter(std::nullopt);
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(state->status.active_filter, "loud");
  EXPECT_EQ(state->status.source, LogFilterSource::Persisted);
  EXPECT_EQ(state->filter.text(), "info");
  EXPECT_TRUE(state->filter.enabled(Level::info, "x"));
  EXPECT_FALSE(state->filter.enabled(Level::debug, "x"));

  const auto records = capture.records();
  // The fallback is announced by exactly one warning, which the capture sees whatever filter is in
  // force.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, Level::warn);
  EXPECT_EQ(records[0].target, kLoggerTarget);
  EXPECT_EQ(records[0].message, "Invalid log filter 'loud', falling back to default 'info'");
}

TEST(FilterResolutionTest, StoredLevelThatIsNotUtf8IsIgnoredSilently) {
  TempHome home;
  ScopedEnv env(kLogLevelVariable, "error");
  // The byte 0xFF never occurs in UTF-8. Such a file counts as absent without a warning, so the
  // variable decides; readable but invalid text, like "loud" above, stays the choice and is
  // reported.
  testing::write_file(home.data_dir() / "log_level.txt", "deb\xffug");
  ScopedCapture capture;

  const auto state = resolve_log_filter(std::nullopt);
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(state->status.source, LogFilterSource::EnvVar);
  EXPECT_EQ(state->status.persisted_override, std::nullopt);
  EXPECT_TRUE(capture.records().empty());
}

TEST(FilterResolutionTest, StoredLevelThatCannotBeReadStopsTheResolution) {
  TempHome home;
  // A directory in place of the file: it exists, but reading it fails.
  std::filesystem::create_directories(home.data_dir() / "log_level.txt");
  // Unlike a missing or blank file, a read error ends the resolution with an error instead of
  // trying the next source.
  const auto state = resolve_log_filter(std::nullopt);
  ASSERT_FALSE(state.has_value());
  EXPECT_EQ(state.error(), "读取日志级别失败: Is a directory");
}

TEST(FilterResolutionTest, ReadsTheStoredLevelUnderItsLockAndIgnoresTheTestOverride) {
  TempHome home;
  testing::TempDir override_dir;
  ScopedEnv override_env("MURMUR_PAD_TEST_CONFIG_DIR", override_dir.path().string());
  // The two files differ so that the result tells which one was read: "warn" can only come from
  // the home directory.
  testing::write_file(override_dir.path() / "log_level.txt", "trace");
  testing::write_file(home.data_dir() / "log_level.txt", "warn");

  const auto state = resolve_log_filter(std::nullopt);
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(state->status.active_filter, "warn");
  // The lock file stays beside the stored level after the resolution has returned.
  EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "log_level.txt.lock"));
}

TEST(FilterResolutionTest, LogLevelPathCreatesTheDataDirectory) {
  TempHome home;
  // Makes sure that the directory found at the end was made by log_level_file_path and not by the
  // TempHome.
  ASSERT_FALSE(std::filesystem::exists(home.data_dir()));
  const auto path = log_level_file_path();
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, home.data_dir() / "log_level.txt");
  EXPECT_TRUE(std::filesystem::is_directory(home.data_dir()));
}

TEST(FilterResolutionTest, LogLevelPathReportsADirectoryThatCannotBeMade) {
  TempHome home;
  // A file where a parent directory should be.
  testing::write_file(home.path() / ".local/share", "");
  // Creating the data directory has to pass through ".local/share", which is a regular file here,
  // so the system reports that it is not a directory.
  const auto path = log_level_file_path();
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error(), "创建日志目录失败: Not a directory");
}

TEST(FilterStatusTest, SerialisesKeysInOrderWithNulls) {
  LogFilterStatus status{"warn,a=debug", LogFilterSource::Persisted, "warn,a=debug", "error", {}};
  // Comparing the dumped text also checks the order of the keys. The empty last source is written
  // as null and not left out.
  EXPECT_EQ(serialize_log_filter_status(status).dump(),
            R"({"active_filter":"warn,a=debug","source":"persisted",)"
            R"("persisted_override":"warn,a=debug","env_override":"error",)"
            R"("spdlog_level":null,"default_filter":"info"})");

  const std::pair<LogFilterSource, std::string_view> sources[] = {
      {LogFilterSource::RuntimeOverride, "runtime_override"},
      {LogFilterSource::Persisted, "persisted"},
      {LogFilterSource::EnvVar, "env_var"},
      {LogFilterSource::ConventionalVar, "spdlog_level"},
      {LogFilterSource::Default, "default"},
  };
  for (const auto& [source, text] : sources) {
    status.source = source;
    EXPECT_EQ(serialize_log_filter_status(status)["source"], text);
  }
  // The variant name follows the enumerator's spelling, while the JSON text for the same source is
  // "spdlog_level".
  EXPECT_EQ(source_variant_name(LogFilterSource::ConventionalVar), "ConventionalVar");
  EXPECT_EQ(source_variant_name(LogFilterSource::RuntimeOverride), "RuntimeOverride");
}

}  // namespace
}  // namespace murmurpad::log
