// The log commands through the headless back end: the level filter with and without logging set
// up, and the log files of the log directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/temp_home.hpp"
#include "system_headless.hpp"

namespace murmurpad::system {
namespace {

using namespace murmurpad::system::testing;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::TempHome;
namespace fs = std::filesystem;

// Gives each test a fresh home and clears both level variables, so a level set in the shell that
// runs the tests cannot change the reported source. Tests that need a variable set it in their own
// scope, on top of this.
class LogCommands : public ::testing::Test {
 protected:
  fs::path stored_level() const { return home_.data_dir() / "log_level.txt"; }
  fs::path log_dir() const { return home_.path() / ".local/state/com.murmurpad.app/logs"; }

  TempHome home_;
  ScopedEnv no_level_{"MURMURPAD_LOG_LEVEL", std::nullopt};
  ScopedEnv no_conventional_{"SPDLOG_LEVEL", std::nullopt};
};

// Builds the whole answer of the level commands. The overrides are json values so that nullptr can
// stand for "not set"; the last two fields are the same in every test here, spdlog_level being
// null while its variable is cleared.
json status(std::string active, std::string source, json persisted, json env) {
  return json{{"active_filter", std::move(active)}, {"source", std::move(source)},
              {"persisted_override", std::move(persisted)}, {"env_override", std::move(env)},
              {"spdlog_level", nullptr},            {"default_filter", "info"}};
}

TEST_F(LogCommands, WithoutLoggingSetUpTheFilterIsReadButNeverChanged) {
  // Without the --with-logging argument no log is set up. Reading the level still works and falls
  // back to the default, while the other six requests are refused.
  const auto session = run_headless({request(1, "get_log_level"),
                                     request(2, "set_log_level", {{"level", "debug"}}),
                                     request(3, "reset_log_level"), request(4, "get_log_file_path"),
                                     request(5, "get_recent_logs"), request(6, "open_log_file"),
                                     request(7, "save_update_log", {{"content", "x"}})});
  EXPECT_EQ(answer(session, 1), ok(status("info", "default", nullptr, nullptr)));
  EXPECT_EQ(answer(session, 2), err("日志系统尚未初始化"));
  EXPECT_EQ(answer(session, 3), err("日志系统尚未初始化"));
  for (int id : {4, 5, 6, 7}) EXPECT_EQ(answer(session, id), err("日志文件未初始化")) << id;
  // The refused change must not reach the disk either, or it would take effect at the next start.
  EXPECT_FALSE(fs::exists(stored_level()));
}

TEST_F(LogCommands, TheStoredLevelWinsOverTheVariableAndIsKeptForTheRun) {
  // Blanks and line ends around the stored level are ignored, and so are the blanks around the
  // variable. The variable is still reported as env_override although it is not the one in effect.
  murmurpad::testing::write_file(stored_level(), " \n warn \r\n");
  ScopedEnv level("MURMURPAD_LOG_LEVEL", " debug ");
  const auto session = run_headless({request(1, "get_log_level")}, {"--with-logging"});
  EXPECT_EQ(answer(session, 1), ok(status("warn", "persisted", "warn", "debug")));
}

TEST_F(LogCommands, SettingPersistsAtomicallyAndResettingRemovesTheStoredLevel) {
  // One session per step: the commands of one session run concurrently.
  const auto set = run_headless({request(1, "set_log_level", {{"level", " debug "}})},
                                {"--with-logging"});
  EXPECT_EQ(answer(set, 1), ok(status("debug", "persisted", "debug", nullptr)));
  // The level is stored trimmed and without a line end, so " debug " becomes the five characters
  // "debug".
  EXPECT_EQ(murmurpad::testing::read_file(stored_level()), "debug");
  // Masking with perms::all leaves the nine permission bits, which must be 0600: read and write
  // for the owner alone.
  EXPECT_EQ(fs::status(stored_level()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const auto unstored = run_headless(
      {request(1, "set_log_level", {{"level", "error"}, {"persist", false}})}, {"--with-logging"});
  // With persist false the new level holds for this session only. The answer therefore names two
  // levels: "error" is active, while "debug" from the session before stays the persisted one.
  EXPECT_EQ(answer(unstored, 1), ok(status("error", "runtime_override", "debug", nullptr)));
  EXPECT_EQ(murmurpad::testing::read_file(stored_level()), "debug");

  // Two kinds of refusal: "loud" arrives as an argument but is no valid filter, while the second
  // request lacks the required level altogether. Neither may touch the stored level.
  const auto invalid = run_headless({request(1, "set_log_level", {{"level", "loud"}}),
                                     request(2, "set_log_level", {{"persist", true}})},
                                    {"--with-logging"});
  const std::string invalid_text = answer(invalid, 1)["err"].get<std::string>();
  EXPECT_TRUE(invalid_text.starts_with("Invalid log filter 'loud': ")) << invalid_text;
  EXPECT_EQ(answer(invalid, 2)["err"],
            "invalid args `level` for command `set_log_level`: command set_log_level missing "
            "required key level");
  EXPECT_EQ(murmurpad::testing::read_file(stored_level()), "debug");

  // Set only now, because the steps above expect env_override to be null. Once the stored level is
  // gone the variable takes over, so the reset ends at "warn" and not at the default "info".
  ScopedEnv level("MURMURPAD_LOG_LEVEL", "warn");
  const auto reset = run_headless({request(1, "reset_log_level")}, {"--with-logging"});
  EXPECT_EQ(answer(reset, 1), ok(status("warn", "env_var", nullptr, "warn")));
  EXPECT_FALSE(fs::exists(stored_level()));
}

TEST_F(LogCommands, TheLogFilesOfTheRunningLog) {
  fs::create_directories(log_dir());
  // Logging writes today's file; an older daily file and an update log are never chosen.
  murmurpad::testing::write_file(log_dir() / "murmurpad.2020-01-01.log", "old\n");
  // Makes the file older by its modification time as well as by the date in its name.
  fs::last_write_time(log_dir() / "murmurpad.2020-01-01.log",
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  const auto session = run_headless(
      {request(1, "get_log_file_path"),
       request(2, "save_update_log", {{"content", "line one\nline two"}})},
      {"--with-logging"});
  const std::string current = answer(session, 1)["ok"].get<std::string>();
  EXPECT_EQ(fs::path(current).parent_path(), log_dir());
  EXPECT_TRUE(fs::path(current).filename().string().starts_with("murmurpad.")) << current;
  EXPECT_NE(fs::path(current).filename(), "murmurpad.2020-01-01.log");

  const std::string update_log = answer(session, 2)["ok"].get<std::string>();
  EXPECT_EQ(fs::path(update_log).parent_path(), log_dir());
  EXPECT_TRUE(fs::path(update_log).filename().string().starts_with("update_debug_"));
  const std::string written = murmurpad::testing::read_file(update_log).value_or("");
  EXPECT_TRUE(written.starts_with("=== Murmurpad Update Debug Log ===\nTime: ")) << written;
  // A blank line separates the header from the content, and a line end is added after the content,
  // which was sent without one.
  EXPECT_TRUE(written.ends_with("\n\nline one\nline two\n")) << written;
}

// Returns the permission bits with the set-id and sticky bits but without the file type. lstat
// looks at a link itself instead of its target. If it fails, the zeroed struct gives mode 0, which
// matches neither of the modes expected below.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// What an older version left: folders and today's log open to everyone, and the temporary file
// of a write that a kill interrupted. The logs hold file names and lengths of dictations.
TEST_F(LogCommands, StartUpClosesAnOlderVersionsFoldersAndRemovesItsDeadWrites) {
  const fs::path history = home_.data_dir() / "history";
  const fs::path state = log_dir().parent_path();
  fs::create_directories(history);
  fs::create_directories(log_dir());
  // Set explicitly, because the modes that create_directories gives depend on the umask of the
  // test run.
  for (const fs::path& dir : {home_.data_dir(), history, state, log_dir()}) {
    fs::permissions(dir, fs::perms(0755));
  }
  const fs::path leftover = history / ".2025-W01.json.tmp-00000000deadbeef";
  murmurpad::testing::write_file(leftover, "[");
  // Dates the file well before the session starts, as a write that died in an earlier run would
  // be.
  fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  // Under this mask a file created with the usual 0666 would end up as 0644. The 0600 expected
  // below must then come from the program itself and not from a strict mask of the test run. The
  // old mask is put back right after the session.
  const mode_t mask = ::umask(022);
  const auto session = run_headless(
      {request(1, "get_log_file_path"), request(2, "save_update_log", {{"content", "x"}})},
      {"--with-logging"});
  ::umask(mask);
  for (const fs::path& dir : {home_.data_dir(), history, state, log_dir()}) {
    EXPECT_EQ(mode_of(dir), 0700u) << dir;
  }
  EXPECT_FALSE(fs::exists(leftover));
  // Request 1 names the running log and request 2 the new update log; both must be closed to
  // others.
  for (int id : {1, 2}) {
    const fs::path file = answer(session, id)["ok"].get<std::string>();
    EXPECT_EQ(mode_of(file), 0600u) << file;
  }
}

TEST_F(LogCommands, RecentLinesAreTheTailOfTheCurrentFile) {
  fs::create_directories(log_dir());
  // A file dated in the future stays the newest while logging writes today's.
  const fs::path file = log_dir() / "murmurpad.2999-01-01.log";
  // Five lines, the first ending in a carriage return and line feed. The answers below have
  // neither the carriage return nor the final line end.
  murmurpad::testing::write_file(file, "a\r\nb\nc\nd\ne\n");
  fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::hours(1));
  const auto session = run_headless(
      {request(1, "get_recent_logs", {{"lines", 3}}), request(2, "get_recent_logs", {{"lines", 10}}),
       request(3, "get_recent_logs", {{"lines", 0}}), request(4, "get_recent_logs", {{"lines", -1}}),
       request(5, "get_recent_logs", {{"lines", 2.5}}), request(6, "get_recent_logs")},
      {"--with-logging"});
  EXPECT_EQ(answer(session, 1), ok("c\nd\ne"));
  // Asking for more lines than the file has gives the whole file, while zero lines give an empty
  // text and not an error.
  EXPECT_EQ(answer(session, 2), ok("a\nb\nc\nd\ne"));
  EXPECT_EQ(answer(session, 3), ok(""));
  // Negative and fractional counts are refused as invalid arguments, unlike a missing one, which
  // falls back to a default of at least these five lines.
  EXPECT_TRUE(answer(session, 4)["err"].get<std::string>().starts_with("invalid args `lines`"));
  EXPECT_TRUE(answer(session, 5)["err"].get<std::string>().starts_with("invalid args `lines`"));
  EXPECT_EQ(answer(session, 6), ok("a\nb\nc\nd\ne"));
}

}  // namespace
}  // namespace murmurpad::system
