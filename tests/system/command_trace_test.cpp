// Every log line that a system command writes while it answers carries the call's "trace" span:
// the command's name and one request id per call, so a reader of the log can follow one request
// among the many that run at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "autostart/launch_at_login.hpp"
#include "commands/dispatcher.hpp"
#include "commands/trace_span.hpp"
#include "log/log.hpp"
#include "support/eventually.hpp"
#include "support/temp_home.hpp"
#include "system/permission_commands.hpp"
#include "system/sound_test_commands.hpp"
#include "updater/update_commands.hpp"

namespace murmurpad::system {
namespace {

using nlohmann::json;

// The fields of the record's "trace" span (itself or an ancestor), none without one.
std::optional<std::vector<log::Field>> trace_fields(const log::Record& record) {
  for (log::SpanRef span = record.span; span; span = span->parent) {
    if (span->name == "trace" && span->target == commands::kTracingTarget) return span->fields;
  }
  return std::nullopt;
}

std::string field(const std::vector<log::Field>& fields, std::string_view key) {
  for (const log::Field& f : fields) {
    if (f.key == key) return f.value;
  }
  return "";
}

commands::CommandAnswer call(const std::string& name, json args) {
  std::promise<commands::CommandAnswer> answered;
  std::future<commands::CommandAnswer> answer = answered.get_future();
  commands::CommandReply reply(
      [&answered](commands::CommandAnswer given) { answered.set_value(std::move(given)); });
  EXPECT_TRUE(commands::invoke_handler(commands::CommandRequest{
      .name = name, .args = std::move(args), .window = "main", .reply = std::move(reply)}));
  return answer.get();
}

struct TracedCall {
  std::string name;
  json args;
  // A text of a line the call writes.
  std::string line;
};

TEST(CommandTrace, EveryLineOfACallCarriesItsTraceWithItsOwnRequestId) {
  testing::TempHome home;
  static const bool registered = [] {
    // No signing key: the update checks fail at once, before any request goes out.
    updater::register_update_commands(
        updater::UpdateSettings{.public_key = "", .running_version = "1.0.0"});
    register_permission_commands();
    return true;
  }();
  ASSERT_TRUE(registered);
  const std::vector<TracedCall> calls = {
      {"check_for_updates_silent", json::object(), "[UPDATER] Failed to get updater: "},
      {"trigger_update_check", json::object(), "[UPDATER] Current version: 1.0.0"},
      {"switch_update_channel", {{"channel", "weekly"}}, "[UPDATER] Switching update channel"},
      {"open_system_preferences", json::object(), "❌ 无法打开系统设置: "},
  };
  for (const TracedCall& c : calls) {
    SCOPED_TRACE(c.name);
    std::set<std::string> request_ids;
    for (int round = 0; round < 2; ++round) {
      log::ScopedCapture logs;
      const commands::CommandAnswer answer = call(c.name, c.args);
      EXPECT_FALSE(answer.ok) << answer.json;
      std::size_t lines = 0;
      bool quoted_line = false;
      for (const log::Record& record : logs.records()) {
        if (record.target.find("::commands::") == std::string::npos) continue;
        ++lines;
        quoted_line |= record.message.find(c.line) != std::string::npos;
        const std::optional<std::vector<log::Field>> trace = trace_fields(record);
        ASSERT_TRUE(trace) << "no trace on: " << record.message;
        EXPECT_EQ(field(*trace, "span_name"), c.name) << record.message;
        EXPECT_EQ(field(*trace, "request_id").size(), 36U);
        request_ids.insert(field(*trace, "request_id"));
      }
      EXPECT_GT(lines, 0U);
      EXPECT_TRUE(quoted_line);
    }
    EXPECT_EQ(request_ids.size(), 2U) << "each call has one request id of its own";
  }
}

// The launch-at-login commands log through the autostart module, inside the command's trace.
TEST(CommandTrace, TheLaunchAtLoginCommandsLogInsideTheirTrace) {
  testing::TempHome home;
  static const bool registered = [] {
    register_permission_commands();
    return true;
  }();
  ASSERT_TRUE(registered);
  // An entry that cannot be read as a file: the status check fails and says so.
  const Result<std::filesystem::path> entry = autostart::autostart_entry_path();
  ASSERT_TRUE(entry) << entry.error();
  std::filesystem::create_directories(*entry);
  const std::vector<TracedCall> calls = {
      {"request_auto_start_permission_settings", json::object(),
       "🛠️ 尝试打开系统设置..."},
      {"check_auto_start_permission_status", json::object(),
       "❌ Failed to check auto-start status: "},
  };
  for (const TracedCall& c : calls) {
    SCOPED_TRACE(c.name);
    log::ScopedCapture logs;
    (void)call(c.name, c.args);
    std::size_t lines = 0;
    for (const log::Record& record : logs.records()) {
      if (record.message.find(c.line) == std::string::npos) continue;
      ++lines;
      const std::optional<std::vector<log::Field>> trace = trace_fields(record);
      ASSERT_TRUE(trace) << "no trace on: " << record.message;
      EXPECT_EQ(field(*trace, "span_name"), c.name);
      EXPECT_EQ(field(*trace, "request_id").size(), 36U);
    }
    EXPECT_EQ(lines, 1U);
  }
}

// The test sound plays on the blocking pool after the command has moved on; its failures are
// logged inside the "stage" span "play_beep", under the trace of the command that played it.
TEST(CommandTrace, TheTestSoundLogsItsFailureInItsStageUnderTheCommandsTrace) {
  testing::TempHome home;
  const std::filesystem::path bin = home.path() / "bin";
  testing::write_file(bin / "paplay", "#!/bin/sh\nexit 3\n");
  std::filesystem::permissions(bin / "paplay", std::filesystem::perms::owner_all);
  testing::ScopedEnv path("PATH", bin.string());
  static const bool registered = [] {
    register_sound_test_commands();
    return true;
  }();
  ASSERT_TRUE(registered);
  log::ScopedCapture logs;
  EXPECT_EQ(call("test_all_sound_effects", json::object()).json, R"("✅ 所有音效测试完成")");
  std::vector<log::Record> failures;
  EXPECT_TRUE(testing::eventually([&] {
    failures.clear();
    for (const log::Record& record : logs.records()) {
      if (record.message == "Test beep process exited with non-zero status") {
        failures.push_back(record);
      }
    }
    return failures.size() == 3;
  })) << failures.size();
  std::set<std::string> request_ids;
  for (const log::Record& record : failures) {
    EXPECT_EQ(record.level, log::Level::warn);
    EXPECT_EQ(field(record.fields, "status"), "exit status: 3");
    ASSERT_TRUE(record.span);
    EXPECT_EQ(record.span->name, "stage");
    EXPECT_EQ(field(record.span->fields, "span_name"), "play_beep");
    const std::optional<std::vector<log::Field>> trace = trace_fields(record);
    ASSERT_TRUE(trace);
    EXPECT_EQ(field(*trace, "span_name"), "test_all_sound_effects");
    EXPECT_EQ(field(record.span->fields, "request_id"), field(*trace, "request_id"));
    request_ids.insert(field(*trace, "request_id"));
  }
  EXPECT_EQ(request_ids.size(), 1U) << "the three sounds belong to one call";
}

}  // namespace
}  // namespace murmurpad::system
