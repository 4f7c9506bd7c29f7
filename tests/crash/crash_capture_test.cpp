// Crash capture end to end: a child process starts it as the application does, then crashes;
// each test reads the crash log the child left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "os/process.hpp"
#include "support/build_paths.hpp"
#include "support/temp_home.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using murmurpad::testing::TempHome;
using namespace std::chrono_literals;
using ::testing::MatchesRegex;

// Planted in the child's environment so that tests can search the log and the error output for it.
constexpr const char* kSecretKey = "gsk_crash_test_secret_0123456789";

// A crash log as found on disk: the whole text for searches and for its final newline, and the
// same text split into lines for checks by position.
struct CrashLog {
  fs::path path;
  std::string text;
  std::vector<std::string> lines;
};

// Runs the crash child in a scenario and collects the logs it left under this test's temporary
// home. Tests that run several children in one home empty the crash directory in between when they
// count logs.
class CrashCapture : public ::testing::Test {
 protected:
  fs::path crash_dir() const { return home_.path() / ".local/share/com.murmurpad.app/crashes"; }

  // Runs the child with the scenario as its argument and returns how it ended. An `env` entry
  // without a value stands for an unset variable. Failures are recorded with EXPECT, since ASSERT
  // cannot be used in a function that returns a value.
  os::ProcessResult run_child(const std::string& scenario,
                              std::map<std::string, std::optional<std::string>> env = {}) {
    os::ProcessOptions options;
    options.env = std::move(env);
    // A key in the environment must never reach a crash log.
    options.env.emplace("GROQ_KEY", kSecretKey);
    // Ends a child that hangs in its crash handler, which would otherwise block the test run.
    options.timeout = 60s;
    auto result = os::run_process({murmurpad::testing::kCrashChild, scenario}, options);
    // The error is read only when the check fails, as GoogleTest does not evaluate the streamed
    // part on success.
    EXPECT_TRUE(result) << result.error();
    if (!result) return {};
    EXPECT_FALSE(result->timed_out);
    return *result;
  }

  std::vector<CrashLog> crash_logs() const {
    std::vector<CrashLog> logs;
    std::error_code ec;
    // With an error code a missing directory gives an empty range instead of an exception, so a
    // child that wrote nothing yields no logs.
    for (const auto& entry : fs::directory_iterator(crash_dir(), ec)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with("crash-") || !name.ends_with(".log")) continue;
      CrashLog log{entry.path(), testing::read_file(entry.path()).value_or(""), {}};
      std::istringstream in(log.text);
      // Blank lines are kept, but the final newline adds no entry, so its presence has to be
      // checked on the text.
      for (std::string line; std::getline(in, line);) log.lines.push_back(line);
      logs.push_back(std::move(log));
    }
    return logs;
  }

  // The one crash log the child left; fails the test when there is not exactly one.
  std::optional<CrashLog> only_crash_log() const {
    auto logs = crash_logs();
    EXPECT_EQ(logs.size(), 1u);
    if (logs.size() != 1) return std::nullopt;
    return std::move(logs.front());
  }

  TempHome home_;
};

// What differs between crash logs. The thread name is compared literally, the other two as
// patterns that must match the whole line.
struct Expected {
  std::string thread;
  std::string location;  // a regular expression
  std::string payload;   // a regular expression for the payload line
};

// Every line of the log in order, the crash id matching the file name, and nothing secret.
void expect_complete(const CrashLog& log, const Expected& expected) {
  SCOPED_TRACE(log.text);
  const auto& lines = log.lines;
  // Guards the indexes up to 13 below. On failure it leaves this function, not the test that
  // called it.
  ASSERT_GE(lines.size(), 14u);
  // The pattern is that of a random UUID: version digit 4, then a variant digit of 8, 9, a or b.
  EXPECT_THAT(lines[0], MatchesRegex("crash_id: [0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-"
                                     "[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  // Ten characters, "crash_id: ", are skipped to reach the id.
  EXPECT_EQ(log.path.filename().string(), "crash-" + lines[0].substr(10) + ".log");
  EXPECT_THAT(lines[1], MatchesRegex("timestamp_utc: [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:"
                                     "[0-9]{2}([.][0-9]{3}|[.][0-9]{6}|[.][0-9]{9})?[+]00:00"));
  // These build details are fixed values, so the child has to report the same ones; change both
  // sides together.
  EXPECT_EQ(lines[2], "app_version: 1.8.7-test");
  EXPECT_EQ(lines[3], "git_commit: 0123456789ab");
  EXPECT_EQ(lines[4], "build_time_utc: 2026-01-31T12:00:00.000000+00:00");
  EXPECT_EQ(lines[5], "gcc_version: g++ (test) 12");
  EXPECT_EQ(lines[6], "target_triple: x86_64-linux-gnu");
  EXPECT_EQ(lines[7], "thread: " + expected.thread);
  EXPECT_THAT(lines[8], MatchesRegex("location: " + expected.location));
  EXPECT_EQ(lines[9], "payload:");
  EXPECT_THAT(lines[10], MatchesRegex(expected.payload));
  // The payload has to stay on one line, because a second one would push this blank line and the
  // backtrace down.
  EXPECT_EQ(lines[11], "");
  EXPECT_EQ(lines[12], "backtrace:");
  EXPECT_FALSE(lines[13].empty());
  EXPECT_TRUE(log.text.ends_with("\n"));
  EXPECT_EQ(log.text.find(kSecretKey), std::string::npos);
}

void expect_private(const fs::path& path, mode_t mode) {
  // The keyword `struct` is needed because a function named stat exists too.
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
  // The mask leaves the permission bits and drops the file type.
  EXPECT_EQ(info.st_mode & 0777, mode) << path;
}

TEST_F(CrashCapture, TheQaPanicLeavesACompleteCrashLogForTrueValues) {
  // Case and surrounding spaces do not matter, and several words for yes are accepted.
  for (const char* value : {"true", " Yes ", "1", "ENABLED"}) {
    SCOPED_TRACE(value);
    // Each round has to start without logs, or the check for exactly one would count the earlier
    // ones.
    fs::remove_all(crash_dir());
    const auto child = run_child("start", {{"MURMURPAD_QA_PANIC", value}});
    EXPECT_EQ(child.term_signal, SIGABRT) << child.stderr_data;
    const auto log = only_crash_log();
    // The failure is already recorded, so the remaining values still get their turn.
    if (!log) continue;
    // The source line is matched as a number only, so edits to that file do not break the test.
    // The dot stands in brackets to be taken literally.
    expect_complete(*log, {.thread = "main",
                           .location = "src/crash/qa_panic[.]cpp:[0-9]+",
                           .payload = "QA panic requested via MURMURPAD_QA_PANIC"});
    // The runtime's own report, then the records of the hook naming the file it wrote.
    EXPECT_NE(child.stderr_data.find("thread 'main' panicked: QA panic requested via"),
              std::string::npos);
    EXPECT_NE(child.stderr_data.find("Crash artifact written"), std::string::npos);
    EXPECT_NE(child.stderr_data.find(log->path.string()), std::string::npos);
    // The error output must not carry the key either.
    EXPECT_EQ(child.stderr_data.find(kSecretKey), std::string::npos);
  }
}

TEST_F(CrashCapture, OtherQaPanicValuesLetStartUpGoOn) {
  struct Case {
    std::optional<std::string> value;
    bool warned;
  };
  // A recognised no, even with a space before it, is silent like an unset variable. "maybe" is
  // neither yes nor no, so it brings a warning, but start-up goes on.
  const Case cases[] = {{std::nullopt, false}, {"off", false}, {" no", false}, {"maybe", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    const auto child = run_child("start", {{"MURMURPAD_QA_PANIC", c.value}});
    EXPECT_EQ(child.exit_code, 0) << child.stderr_data;
    EXPECT_TRUE(crash_logs().empty());
    EXPECT_EQ(child.stderr_data.find("Invalid env override for QA panic") != std::string::npos,
              c.warned)
        << child.stderr_data;
  }
}

TEST_F(CrashCapture, FatalSignalsLeaveACompleteCrashLogAndStillEndTheProcess) {
  struct Case {
    std::string scenario;
    int signal;
    std::string thread;
    std::string payload;
  };
  // Covers faults on the main thread and on a named one, an abort, and handlers installed in
  // front. An abort has no address in its payload, while SIGSEGV and SIGBUS do.
  const Case cases[] = {
      {"segv-write", SIGSEGV, "main", "Fatal signal SIGSEGV at address 0x[0-9a-f]+"},
      // Only an alternate signal stack lets the handler run at all here.
      {"stack-overflow", SIGSEGV, "main", "Fatal signal SIGSEGV at address 0x[0-9a-f]+"},
      {"segv-on-worker", SIGSEGV, "audio-capture", "Fatal signal SIGSEGV at address 0x[0-9a-f]+"},
      {"abort", SIGABRT, "main", "Fatal signal SIGABRT"},
      // A handler in front of ours that hands the signal on must not bring it back for ever.
      {"segv-behind-a-chaining-handler", SIGSEGV, "main",
       "Fatal signal SIGSEGV at address 0x[0-9a-f]+"},
      {"sigbus-sent-behind-a-chaining-handler", SIGBUS, "main",
       "Fatal signal SIGBUS at address 0x[0-9a-f]+"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    fs::remove_all(crash_dir());
    const auto child = run_child(c.scenario);
    // The process has to die by the original signal after logging, so that its parent sees the
    // true cause and not a normal exit.
    EXPECT_EQ(child.term_signal, c.signal) << child.stderr_data;
    const auto log = only_crash_log();
    if (!log) continue;
    // A signal brings no source position, hence the unknown location.
    expect_complete(*log, {.thread = c.thread, .location = "<unknown>", .payload = c.payload});
    EXPECT_NE(child.stderr_data.find("Crash log written to " + log->path.string()),
              std::string::npos)
        << child.stderr_data;
  }
}

TEST_F(CrashCapture, APanicOnANamedThreadIsLoggedOnceUnderTheThreadsName) {
  const auto child = run_child("worker-panic");
  EXPECT_EQ(child.term_signal, SIGABRT) << child.stderr_data;
  // One log only: the abort that ends the panic is not a second crash.
  const auto log = only_crash_log();
  ASSERT_TRUE(log);
  expect_complete(*log, {.thread = "transcription-worker",
                         .location = "tests/crash/crash_child[.]cpp:[0-9]+",
                         .payload = "device lost"});
  EXPECT_NE(child.stderr_data.find("thread 'transcription-worker' panicked: device lost"),
            std::string::npos);
}

TEST_F(CrashCapture, AnUncaughtExceptionIsLoggedWithItsText) {
  struct Case {
    std::string scenario;
    std::string payload;
  };
  // A standard exception is logged with its type and text. Any type can be thrown, and for an int
  // the log gives just the type.
  const Case cases[] = {
      {"uncaught-exception",
       "uncaught exception of type std::runtime_error: settings file vanished"},
      {"uncaught-int", "<non-string panic payload: int>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    fs::remove_all(crash_dir());
    const auto child = run_child(c.scenario);
    EXPECT_EQ(child.term_signal, SIGABRT) << child.stderr_data;
    const auto log = only_crash_log();
    if (!log) continue;
    expect_complete(*log, {.thread = "main", .location = "<unknown>", .payload = c.payload});
    // The handler that was there before still reports the exception.
    EXPECT_NE(child.stderr_data.find("terminate called after throwing"), std::string::npos)
        << child.stderr_data;
  }
}

TEST_F(CrashCapture, CrashLogsAreReadableByTheirOwnerOnly) {
  const auto child = run_child("segv-write");
  EXPECT_EQ(child.term_signal, SIGSEGV);
  const auto log = only_crash_log();
  ASSERT_TRUE(log);
  // The directory is checked as well as the file: owner access only, with the execute bit the
  // owner needs to enter it.
  expect_private(crash_dir(), 0700);
  expect_private(log->path, 0600);
}

TEST_F(CrashCapture, ACrashLogThatCannotBeWrittenIsReportedAndTheCrashGoesOn) {
  // An ordinary file at the directory's path makes creating a log below it fail, even for a user
  // whom permissions would not stop.
  testing::write_file(crash_dir(), "a file where the directory should be");
  const auto child = run_child("start", {{"MURMURPAD_QA_PANIC", "true"}});
  EXPECT_EQ(child.term_signal, SIGABRT);
  EXPECT_NE(child.stderr_data.find("thread 'main' panicked: QA panic requested via"),
            std::string::npos);
  // The expected text stops at "/crash-" because a random id follows.
  EXPECT_NE(child.stderr_data.find("Failed to write crash artifact error=Failed to create crash "
                                   "log " +
                                   crash_dir().string() + "/crash-"),
            std::string::npos)
      << child.stderr_data;
  // The failed attempt must not remove or overwrite what stood in its way.
  EXPECT_EQ(testing::read_file(crash_dir()), "a file where the directory should be");
}

TEST_F(CrashCapture, SwitchedOffItWritesNothingButStillRemovesOldFiles) {
  // The setting has to be on disk before the child starts, since the child reads it there.
  testing::write_file(home_.data_dir() / "crash_artifacts_enabled.txt", "false");
  const fs::path stale = crash_dir() / "crash-stale.log";
  const fs::path recent = crash_dir() / "crash-recent.log";
  testing::write_file(stale, "old");
  testing::write_file(recent, "recent");
  // Dated back after the write, which had set the time to now. Twenty days is past the two weeks
  // that logs are kept.
  fs::last_write_time(stale, fs::file_time_type::clock::now() - 24h * 20);

  const auto child = run_child("start", {{"MURMURPAD_QA_PANIC", "true"}});
  // The switch affects the log, not the panic, so the child still aborts.
  EXPECT_EQ(child.term_signal, SIGABRT);
  EXPECT_NE(child.stderr_data.find("Crash artifacts are disabled; panic crash logs will not be "
                                   "written"),
            std::string::npos)
      << child.stderr_data;
  const auto logs = crash_logs();
  ASSERT_EQ(logs.size(), 1u);
  // One log, and it is the recent one: the stale file was removed at start and the panic added
  // none.
  EXPECT_EQ(logs.front().path, recent);
}

}  // namespace
}  // namespace murmurpad
