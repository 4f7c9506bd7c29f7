// The history commands in the process, over week files the test lays out: what each command
// writes, and what it answers after the files changed behind the store's back.
#include "history/history_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "history/week_files.hpp"
#include "history_fixture.hpp"
#include "json/writer.hpp"
#include "runtime/task.hpp"

namespace murmurpad::history {
namespace {

using murmurpad::testing::read_file;
using murmurpad::testing::write_file;
using testing::HistoryFixture;
using testing::ids_of;
using testing::record_at;

namespace fs = std::filesystem;

// Runs the bodies of the registered history commands and checks their JSON answers against the
// week files on disk. The constructor installs the manager and registers the commands, after which
// call() finds a body by name and waits for its answer. Tests lay out records with the store's own
// save function or write a week file by hand, then look at inode numbers, at which files exist and
// at the reloaded records.
class HistoryCommands : public ::testing::Test {
 protected:
  // call() passes no manager along, so the commands work on the one installed here, and each test
  // installs its own.
  HistoryCommands() {
    install_history_manager(f.manager);
    register_history_commands();
  }

  // Goes straight to the async body, without a request or reply object, so the name must belong to
  // a command that has one.
  commands::CommandAnswer call(std::string_view name, commands::CommandArgs args = {}) {
    const commands::NamedBody* body = commands::find_body(name);
    EXPECT_NE(body, nullptr) << name;
    auto answer = runtime::block_on(
        body->async_body(commands::AsyncCommandCall{name, "main", std::move(args)}));
    EXPECT_TRUE(answer);
    // A run that did not finish becomes an error answer, so callers can still read its json after
    // the failure is recorded.
    return answer ? std::move(*answer) : commands::error_answer("the command did not finish");
  }

  // Returns the answer as JSON text: "true" if a record was deleted, "false" if none had the id.
  std::string delete_record(const std::string& id) {
    commands::CommandArgs args;
    args.add("recordId", id);
    return call("delete_history_record", std::move(args)).json;
  }

  // A file replaced by a new one changes its inode number, while one left alone keeps it, so a
  // rewrite shows even when the content is the same.
  ino_t inode_of(const std::string& week) const {
    struct stat info {};
    EXPECT_EQ(::stat(f.week(week).c_str(), &info), 0) << week;
    return info.st_ino;
  }

  HistoryFixture f;
};

TEST_F(HistoryCommands, DeletingARecordWritesOnlyTheWeeksThatHeldIt) {
  const std::string shared = f.make_audio("shared.wav");
  const std::string own = f.make_audio("own.wav");
  // The dates fall in three ISO weeks: 6 January in W02, the 13th in W03 and the 20th in W04. The
  // id "twice" sits in W03 beside another record and alone in W04, so one delete has to rewrite
  // one file and remove the other.
  ASSERT_TRUE(save_history_records(*f.dirs, {record_at("keep", "2025-01-06T10:00:00Z", shared),
                                             record_at("twice", "2025-01-13T10:00:00Z", own),
                                             record_at("other", "2025-01-13T11:00:00Z"),
                                             record_at("twice", "2025-01-20T10:00:00Z", shared)}));
  const ino_t untouched = inode_of("2025-W02.json");
  const ino_t emptied = inode_of("2025-W04.json");
  const ino_t changed = inode_of("2025-W03.json");

  EXPECT_EQ(delete_record("missing"), "false");
  EXPECT_EQ(inode_of("2025-W03.json"), changed);
  EXPECT_EQ(inode_of("2025-W04.json"), emptied);

  // Every record with the id goes; the week it leaves empty goes with it.
  EXPECT_EQ(delete_record("twice"), "true");
  EXPECT_EQ(inode_of("2025-W02.json"), untouched);
  EXPECT_NE(inode_of("2025-W03.json"), changed);
  EXPECT_FALSE(fs::exists(f.week("2025-W04.json")));
  // Newest first: "other" is from 13 January, "keep" from the 6th.
  EXPECT_EQ(ids_of(*load_all_history_records(f.manager)),
            (std::vector<std::string>{"other", "keep"}));
  // The file that a kept record still names stays.
  EXPECT_FALSE(fs::exists(own));
  EXPECT_TRUE(fs::exists(shared));
  EXPECT_EQ(delete_record("twice"), "false");
}

TEST_F(HistoryCommands, StatisticsFollowAWeekFileChangedByHand) {
  HistoryRecord first = record_at("a", "2025-01-06T10:00:00Z");
  first.language = "en";
  first.model = "m1";
  first.duration_ms = 1000;
  HistoryRecord second = record_at("b", "2025-01-13T10:00:00Z");
  second.language = "de";
  second.model = "m1";
  second.duration_ms = 500;
  ASSERT_TRUE(save_history_records(*f.dirs, {first, second}));
  // Runs the command again at each use, so every check reads a fresh answer.
  const auto statistics = [&] {
    return nlohmann::json::parse(call("get_history_statistics").json);
  };
  // These reads come before the hand edit, so the later answer has to notice that the file
  // changed.
  EXPECT_EQ(statistics()["total_records"], 2);
  EXPECT_EQ(statistics()["language_distribution"], (nlohmann::json{{"de", 1}, {"en", 1}}));

  // File times advance with the kernel's clock tick; a hand edit comes later than that.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  write_file(f.week("2025-W03.json"),
             R"([{"id":"b","timestamp":"2025-01-13T10:00:00Z","language":"fr","model":"m2",)"
             R"("duration_ms":7},{"id":"c","timestamp":"2025-01-14T10:00:00Z","language":"fr"}])");
  const nlohmann::json after = statistics();
  EXPECT_EQ(after["total_records"], 3);
  // 1000 from the untouched week plus 7 from "b"; "c" has no duration and adds nothing.
  EXPECT_EQ(after["total_duration_ms"], 1007);
  EXPECT_EQ(after["language_distribution"], (nlohmann::json{{"en", 1}, {"fr", 2}}));
  // A record without a model is counted under the empty name.
  EXPECT_EQ(after["model_distribution"], (nlohmann::json{{"", 1}, {"m1", 1}, {"m2", 1}}));

  // A week that no longer parses is moved aside and the others still count.
  write_file(f.week("2025-W03.json"), "[{");
  const commands::CommandAnswer broken = call("get_history_statistics");
  EXPECT_TRUE(broken.ok) << broken.json;
  // Only "a" in W02 is left to count.
  EXPECT_EQ(nlohmann::json::parse(broken.json)["total_records"], 1);
  EXPECT_FALSE(fs::exists(f.week("2025-W03.json")));
}

TEST_F(HistoryCommands, TheJsonExportIsTheLoadOrderInTheWeekFilesLayout) {
  // The answer is a JSON string that itself holds JSON text, so even an empty history is the
  // quoted form of [].
  EXPECT_EQ(call("export_history_json").json, json::quote("[]"));
  HistoryRecord worded = record_at("b", "2025-01-13T10:00:00Z");
  worded.hotwords = {"Kubernetes", "gRPC"};
  // Quotes and a tab have to be escaped twice, once in the export and once in the answer around
  // it.
  worded.window_title = "\"quoted\"\ttab";
  ASSERT_TRUE(save_history_records(*f.dirs, {record_at("a", "2025-01-06T10:00:00Z"), worded,
                                             record_at("c", "2025-01-13T09:00:00Z")}));
  const std::vector<HistoryRecord> all = *load_all_history_records(f.manager);
  // Newest first within a week as well: "b" at 10:00 comes before "c" at 09:00, and the older week
  // follows.
  ASSERT_EQ(ids_of(all), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(call("export_history_json").json, json::quote(json::to_pretty(records_json(all))));
}

}  // namespace
}  // namespace murmurpad::history
