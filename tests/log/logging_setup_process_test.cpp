/*
 * Runs init_logging against a temporary home directory and checks the log file, the console output
 * and the recorded state it leaves behind. The fixture clears the logging variables, sends
 * standard output to a file while a test logs, and reads both outputs back as text. Logging state
 * is global and a second init_logging fails, so a test can set logging up successfully only once,
 * and whatever should influence the set-up must be in place before that call.
 */
#include "log/logging_setup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fd_to_file.hpp"
#include "log/console_format.hpp"
#include "log/daily_log_file.hpp"
#include "log/file_only.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::log {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScopedEnv;
using testing::TempHome;

// Each test runs in its own process, so every test here sets logging up afresh.
class LoggingSetupTest : public ::testing::Test {
 protected:
  fs::path log_dir() const { return home_.path() / ".local/state/com.murmurpad.app/logs"; }
  fs::path console_path() const { return home_.path() / "console.txt"; }
  std::string console() const { return testing::read_file(console_path()).value_or(""); }

  // Runs init_logging and the body with standard output in console_path(), then writes out
  // the log file.
  template <class Body>
  Result<> set_up_and_log(Body body) {
    Result<> result;
    {
      testing::FdToFile redirect(1, console_path());
      result = init_logging();
      // After a failed set-up the body is skipped, but the flush below still runs, so it has to
      // cope with logging that was never started.
      if (result) body();
      // This also stops the writer: records logged after set_up_and_log returns no longer reach
      // the file.
      flush_log_writer();
    }
    return result;
  }

  // The log file of today's UTC date, read whole.
  std::string log_file() const {
    // Midnight UTC may pass between the fixture's start and the set-up. If started_ falls just
    // before the end of the 31st and the file is opened on the 1st, the first name finds nothing
    // and the second one does. If both are missing the text is empty, which lets a Not(HasSubstr)
    // check pass, so such checks say more next to a positive one.
    auto text = testing::read_file(log_dir() / daily_log_file_name(started_));
    if (!text) text = testing::read_file(log_dir() / daily_log_file_name(now()));
    return text.value_or("");
  }

  static std::chrono::system_clock::time_point now() { return std::chrono::system_clock::now(); }

  TempHome home_;
  // With no value given the variable is unset, so settings in the environment of whoever runs the
  // tests cannot change the expected defaults.
  ScopedEnv level_{kLogLevelVariable, std::nullopt};
  ScopedEnv conventional_{kConventionalFilterVariable, std::nullopt};
  ScopedEnv format_{kLogFormatVariable, std::nullopt};
  std::chrono::system_clock::time_point started_ = now();
};

TEST_F(LoggingSetupTest, WritesStartRecordsToTheDailyFileAndTheConsole) {
  const auto result = set_up_and_log([] {
    info("murmurpad::tray", "menu opened", {{"items", "7"}});
    debug("murmurpad::tray", "below the filter");
    log_file_only("bubble geometry");
  });
  ASSERT_TRUE(result.has_value()) << result.error();

  const std::string file = log_file();
  const auto current = current_log_file();
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->parent_path(), log_dir());
  EXPECT_EQ(recorded_log_directory(), log_dir());

  const std::string line =
      "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}Z  INFO ";
  // The start records are logged under this target, which differs from the murmurpad:: targets
  // used elsewhere.
  const std::string logger = "murmurpad_speech_shell::modules::logger: ";
  EXPECT_THAT(file,
              ::testing::ContainsRegex(line + logger + "=== Murmurpad logging initialized ==="));
  EXPECT_THAT(file, HasSubstr(logger + "Log filter: info (source: Default, default: info)\n"));
  // Ties the path written into the log to the one current_log_file() reports.
  EXPECT_THAT(file, HasSubstr(logger + "日志文件: " + current->string() + "\n"));
  EXPECT_THAT(file, HasSubstr("  INFO murmurpad::tray: menu opened items=7\n"));
  EXPECT_THAT(file, HasSubstr("  INFO murmurpad::file_only: bubble geometry\n"));
  EXPECT_THAT(file, Not(HasSubstr("below the filter")));

  // The console gets the pretty form, and never the file-only record.
  const std::string out = console();
  // The two outputs write fields differently: "items=7" in the file, ", items: 7" in the pretty
  // console form. The source path is expected relative to the project root.
  EXPECT_THAT(out, HasSubstr("  INFO murmurpad::tray: menu opened, items: 7\n"
                             "    at tests/log/logging_setup_process_test.cpp:"));
  EXPECT_THAT(out, HasSubstr(logger + "=== Murmurpad logging initialized ===\n"));
  EXPECT_THAT(out, Not(HasSubstr("bubble geometry")));

  const auto status = recorded_log_filter_status();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->source, LogFilterSource::Default);
  EXPECT_EQ(status->active_filter, "info");
}

TEST_F(LoggingSetupTest, SecondSetUpFailsAndKeepsTheFirst) {
  ASSERT_TRUE(set_up_and_log([] {}).has_value());
  const auto first_status = recorded_log_filter_status();
  // Had the second call got through, it would have picked up trace. The unchanged status and the
  // disabled trace level show that the refused call altered nothing.
  ScopedEnv level(kLogLevelVariable, "trace");
  const auto again = init_logging();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "日志系统已经初始化");
  EXPECT_EQ(recorded_log_filter_status(), first_status);
  EXPECT_FALSE(enabled(Level::trace, "x"));
}

TEST_F(LoggingSetupTest, JsonFormatSelectsTheCompactConsole) {
  // The value is matched without regard to case, and it selects compact text lines, not JSON
  // output.
  ScopedEnv format(kLogFormatVariable, "JSON");
  ASSERT_TRUE(set_up_and_log([] { warn("murmurpad::audio", "no device", {{"n", "0"}}); }));
  // The leading line feed is there to match because the start records are printed before this one.
  EXPECT_THAT(console(), ::testing::ContainsRegex("\n[-0-9T:.]+Z  WARN murmurpad::audio: no "
                                                  "device n=0\n"));
  EXPECT_THAT(console(), Not(HasSubstr("    at ")));
}

TEST_F(LoggingSetupTest, FilterFromTheEnvironmentAppliesToTheFile) {
  // The blanks around the text must not spoil it. The audio rule also covers targets below it, so
  // the debug record of murmurpad::audio::capture passes, while other targets need at least warn.
  ScopedEnv level(kLogLevelVariable, " warn,murmurpad::audio=debug ");
  ASSERT_TRUE(set_up_and_log([] {
    debug("murmurpad::audio::capture", "frames read");
    info("murmurpad::tray", "menu opened");
    log_file_only("bubble geometry");
  }));
  const std::string file = log_file();
  EXPECT_THAT(file, HasSubstr("DEBUG murmurpad::audio::capture: frames read"));
  EXPECT_THAT(file, Not(HasSubstr("menu opened")));
  EXPECT_THAT(file, Not(HasSubstr("bubble geometry")));
  // The start records are info and stay out too.
  EXPECT_THAT(file, Not(HasSubstr("logging initialized")));
}

TEST_F(LoggingSetupTest, InvalidStoredLevelRunsWithInfoAndSaysWhy) {
  // The environment variable is unset by the fixture, so the stored level is the one used.
  testing::write_file(home_.data_dir() / "log_level.txt", "chatty\n");
  const auto stderr_path = home_.path() / "stderr.txt";
  Result<> result;
  {
    // The warning about the bad level is expected on standard error, so that is captured around
    // the whole set-up.
    testing::FdToFile redirect(2, stderr_path);
    result = set_up_and_log([] { debug("x", "hidden"); });
  }
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_THAT(testing::read_file(stderr_path).value(),
              HasSubstr("Invalid log filter 'chatty', falling back to default 'info'"));
  // The start record keeps the stored text "chatty", although info is in force, as the missing
  // debug record shows.
  EXPECT_THAT(log_file(), HasSubstr("Log filter: chatty (source: Persisted, default: info)"));
  EXPECT_THAT(log_file(), Not(HasSubstr("hidden")));
}

TEST_F(LoggingSetupTest, UnreadableStoredLevelStopsTheSetUp) {
  // A directory in the file's place makes reading fail even for root, whom file permissions would
  // not stop.
  fs::create_directories(home_.data_dir() / "log_level.txt");
  const auto result = set_up_and_log([] {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "读取日志级别失败: Is a directory");
  // A failed set-up records no status, and replacing the filter is refused as if it had never been
  // tried.
  EXPECT_EQ(recorded_log_filter_status(), std::nullopt);
  EXPECT_FALSE(reload_log_filter(Filter()).has_value());
}

TEST_F(LoggingSetupTest, LogDirectoryThatCannotBeMadeStopsTheSetUp) {
  // A plain file stands where a parent of the logs directory is needed, so the directory cannot be
  // created.
  testing::write_file(home_.path() / ".local/state/com.murmurpad.app", "not a directory");
  const auto result = set_up_and_log([] {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "创建日志目录失败: Not a directory");
}

TEST_F(LoggingSetupTest, FilterCanBeReplacedOnlyOnceSetUp) {
  const auto before = reload_log_filter(*Filter::parse("debug"));
  ASSERT_FALSE(before.has_value());
  EXPECT_EQ(before.error(), log_system_not_initialized_error());
  EXPECT_EQ(log_system_not_initialized_error(), "日志系统尚未初始化");
  // The refused filter must not have taken effect either.
  EXPECT_FALSE(enabled(Level::debug, "x"));

  ASSERT_TRUE(set_up_and_log([] {
    debug("murmurpad::tray", "before the change");
    // Inside the lambda a failed assertion leaves only the lambda; the writer is still flushed
    // afterwards.
    ASSERT_TRUE(reload_log_filter(*Filter::parse("debug")).has_value());
    debug("murmurpad::tray", "after the change");
  }));
  EXPECT_THAT(log_file(), Not(HasSubstr("before the change")));
  EXPECT_THAT(log_file(), HasSubstr("DEBUG murmurpad::tray: after the change"));
}

TEST_F(LoggingSetupTest, CurrentLogFileFollowsTheDirectoryUntilFound) {
  EXPECT_EQ(current_log_file(), std::nullopt);
  ASSERT_TRUE(set_up_and_log([] {}));
  const auto first = current_log_file();
  ASSERT_TRUE(first.has_value());
  // A newer file does not replace the one found while that one exists.
  testing::write_file(log_dir() / "murmurpad.9999-12-31.log", "");
  // Dated an hour ahead, so it is certain to be newer than the file in use.
  fs::last_write_time(log_dir() / "murmurpad.9999-12-31.log",
                      fs::file_time_type::clock::now() + std::chrono::hours{1});
  EXPECT_EQ(current_log_file(), first);
  fs::remove(*first);
  // Once the remembered file is gone the directory is searched again, and the newest log file
  // there is the answer.
  EXPECT_EQ(current_log_file(), log_dir() / "murmurpad.9999-12-31.log");
}

TEST_F(LoggingSetupTest, RecordsAfterTheWriterStoppedStillReachTheConsole) {
  ASSERT_TRUE(set_up_and_log([] {}));
  {
    testing::FdToFile redirect(1, console_path());
    // The writer has already stopped, so the file side takes no more lines, but the installed
    // subscriber still prints.
    info("murmurpad::app", "after shut-down");
  }
  EXPECT_THAT(console(), HasSubstr("after shut-down"));
  EXPECT_THAT(log_file(), Not(HasSubstr("after shut-down")));
}

}  // namespace
}  // namespace murmurpad::log
