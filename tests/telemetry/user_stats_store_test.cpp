/*
 * Drives a UserStatsStore over real files in a temporary directory, with a fake clock in place of
 * real time. A typical test writes user_stats.json, calls start_up() to set the directory and load
 * the file, then compares three views: the working record behind the lock, the cached snapshot and
 * the file's own text. Loading also tidies the achievement lists, unlocks reached milestones and
 * hands pending ids to the application state, so many checks concern what a load changes and what
 * it leaves alone. The file has to exist before start_up(), or be followed by another
 * load_stats(). The remaining tests cover saving, the lock's timeout and the stored hooks.
 */
#include "telemetry/user_stats_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "runtime/fake_clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/temp_home.hpp"

// GCC 12 mistakes Asio's recycling frame allocator for a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace murmurpad::telemetry {
namespace {

namespace fs = std::filesystem;
using murmurpad::testing::read_file;
using murmurpad::testing::TempDir;
using murmurpad::testing::write_file;
using namespace std::chrono_literals;

// The store's files belong in data_dir(). The other directories lie below the same path, so
// files() would list one if the store created it.
class DataDirOnly final : public core::HostDirs {
 public:
  explicit DataDirOnly(fs::path data) : data_(std::move(data)) {}
  fs::path config_dir() const override { return data_ / "config"; }
  fs::path cache_dir() const override { return data_ / "cache"; }
  fs::path log_dir() const override { return data_ / "logs"; }
  fs::path data_dir() const override { return data_; }

 private:
  fs::path data_;
};

// Definitions in the shape of the built-in ones that these tests need.
AchievementDefinitions test_definitions() {
  // The thresholds matter to the inputs below: 180000 characters reach the first definition, and 3
  // shares stay short of the 5 that the second needs. Name, threshold and unit also make up the
  // detail text of a completed achievement.
  return std::make_shared<const std::vector<AchievementDefinition>>(std::vector{
      AchievementDefinition{.id = "milestone_classic_story",
                            .kind = AchievementKind::TotalCharacters,
                            .threshold = 180000,
                            .name = "累计字符达到",
                            .unit = "字"},
      AchievementDefinition{.id = "share_ambassador_bronze",
                            .kind = AchievementKind::ShareTotal,
                            .threshold = 5,
                            .name = "累计分享",
                            .unit = "次"},
  });
}

std::string stats_text(std::uint64_t characters, std::string_view achievements = "{}",
                       std::uint32_t shares = 0) {
  // Builds the JSON by hand, not with the store's own writer, so loading is tested against
  // independent text. The achievements argument is pasted in unquoted and has to be a complete
  // JSON object.
  return "{\"total_characters\": " + std::to_string(characters) +
         R"(, "total_recordings": 3,
  "first_use_date": "2024-01-01T00:00:00Z", "last_use_date": "2024-01-02T00:00:00Z",
  "daily_streak": 2, "daily_streak_days": 2, "weekly_streak": 1,
  "average_cpm": 90.5, "total_minutes_saved": 1.5, "daily_usage": [], "language_stats": {},
  "achievements": )" +
         std::string(achievements) + R"(, "share_stats": {"total_shares": )" +
         std::to_string(shares) + R"(, "daily_shares": 0, "weekly_shares": 0}})";
}

class UserStatsStoreTest : public ::testing::Test {
 protected:
  // The store keeps a pointer to clock_, and state_ is created from store_, so the declaration
  // order of the members below has to stay as it is.
  UserStatsStoreTest()
      : store_(std::make_shared<UserStatsStore>(UserStatsStore::Options{
            .clock = &clock_,
            .load_definitions = [](UserStatsStore&) -> asio::awaitable<AchievementDefinitions> {
              co_return test_definitions();
            }})),
        state_(core::create_app_state(store_)) {}

  template <class T>
  T run(asio::awaitable<T> task) {
    // The task runs on the runtime's threads while the test thread blocks here. Two failures are
    // kept apart: a task that breaks down is reported at this point, while an error Result is an
    // ordinary value handed back to the test. ADD_FAILURE is used because fatal assertions need a
    // function returning void.
    auto outcome = runtime::spawn(runtime_.executor(), std::move(task)).wait();
    if (!outcome) ADD_FAILURE() << outcome.error().text();
    if constexpr (!std::is_void_v<T>) return std::move(*outcome);
  }

  // Setting the directory also loads the file, so the result is that of the load.
  Result<> start_up() {
    return run(
        store_->set_user_stats_directory(std::make_shared<DataDirOnly>(dir_.path()), state_));
  }
  fs::path stats_path() const { return dir_.path() / "user_stats.json"; }
  // Returns a copy, and the lock is let go when the function ends. Do not call it while the test
  // holds the lock: the wait ends only by a timeout on clock_, which moves only when a test
  // advances it.
  UserStats working_record() {
    auto lock = run(store_->lock_user_stats("get_stats"));
    EXPECT_TRUE(lock.has_value());
    return lock ? **lock : UserStats{};
  }
  std::vector<fs::path> files() const {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      // Lock companions come and stay with the file lock; they hold nothing.
      if (entry.path().extension() != ".lock") names.push_back(entry.path().filename());
    }
    // Directory iteration has no fixed order, and the tests compare whole lists or use an index.
    std::sort(names.begin(), names.end());
    return names;
  }

  runtime::Runtime runtime_{{.worker_threads = 2, .blocking_threads = 2}};
  runtime::FakeClock clock_;
  TempDir dir_;
  std::shared_ptr<UserStatsStore> store_;
  core::AppState state_;
};

TEST_F(UserStatsStoreTest, WithoutAFileTheNewRecordIsUsedAndNothingIsWritten) {
  ASSERT_EQ(start_up(), Result<>());
  EXPECT_EQ(working_record(), UserStats{});
  // A missing file counts as a successful load of an empty record, so there is a snapshot. Before
  // start-up, and after a failed load, there is none.
  EXPECT_EQ(run(store_->cached_user_stats()), UserStats{});
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(run(store_->stats_file_path()), stats_path());
  EXPECT_EQ(store_->achievements_dir(), dir_.path());
  EXPECT_FALSE(state_.has_pending_achievements->load());
}

// Uses a store of its own, since the point is the state before any directory is set: "." stands in
// as the directory, and neither snapshot nor definitions exist.
TEST_F(UserStatsStoreTest, BeforeStartUpTheFileIsInTheWorkingDirectory) {
  const auto fresh = make_user_stats_store();
  EXPECT_EQ(run(fresh->stats_file_path()), fs::path(".") / "user_stats.json");
  EXPECT_EQ(fresh->achievements_dir(), fs::path("."));
  EXPECT_EQ(run(fresh->cached_user_stats()), std::nullopt);
  EXPECT_EQ(fresh->cached_definitions(), nullptr);
}

TEST_F(UserStatsStoreTest, AReachedMilestoneIsCompletedAndHandedToTheApplicationState) {
  // Exactly the threshold, so this pins the comparison: reaching 180000 is enough, passing it is
  // not required.
  write_file(stats_path(), stats_text(180000));
  ASSERT_EQ(start_up(), Result<>());

  const UserStats loaded = working_record();
  EXPECT_EQ(loaded.total_characters, 180000u);
  EXPECT_FLOAT_EQ(loaded.average_cpm, 90.5f);
  const AchievementState& achievements = loaded.achievements;
  EXPECT_EQ(achievements.completed_ids, std::vector<std::string>{"milestone_classic_story"});
  EXPECT_EQ(achievements.pending_notifications,
            std::vector<std::string>{"milestone_classic_story"});
  // The detail is name, threshold and unit joined by spaces, with the number grouped in thousands:
  // 180000 becomes "180,000".
  EXPECT_EQ(achievements.completed_details.at("milestone_classic_story"),
            "累计字符达到 180,000 字");
  // Exact equality is possible because the store takes the time from clock_, which stands still
  // here.
  EXPECT_EQ(achievements.last_unlocked_at, Timestamp(clock_.system_now()));
  EXPECT_EQ(run(store_->cached_user_stats()), loaded);
  // The unlock is saved at once, in the file form.
  EXPECT_EQ(read_file(stats_path()), user_stats_to_pretty(loaded));
  EXPECT_EQ(state_.pending_achievement_ids->get(),
            std::vector<std::string>{"milestone_classic_story"});
  EXPECT_TRUE(state_.has_pending_achievements->load());
}

TEST_F(UserStatsStoreTest, RepeatedIdsAreFoldedAndTheFileIsNotRewritten) {
  // With 3 shares the bronze threshold of 5 is not met, so nothing is newly unlocked and the lists
  // come from the file alone.
  const std::string text = stats_text(10, R"({
    "completed_ids": ["SHARE_AMBASSADOR_BRONZE", "share_ambassador_bronze"],
    "pending_notifications": ["share_ambassador_bronze", "never_completed"]})",
                                      3);
  write_file(stats_path(), text);
  ASSERT_EQ(start_up(), Result<>());

  const AchievementState achievements = working_record().achievements;
  // Ids are compared without regard to case, and the first spelling is kept.
  EXPECT_EQ(achievements.completed_ids, std::vector<std::string>{"SHARE_AMBASSADOR_BRONZE"});
  // "never_completed" is dropped because it is not among the completed ids. The other entry
  // matches in spite of its case and keeps its own spelling.
  EXPECT_EQ(achievements.pending_notifications,
            std::vector<std::string>{"share_ambassador_bronze"});
  // The text is filed under both spellings in use, the completed one and the pending one, so a
  // lookup by either finds it.
  EXPECT_EQ(achievements.completed_details,
            (std::map<std::string, std::string>{{"SHARE_AMBASSADOR_BRONZE", "累计分享 5 次"},
                                                {"share_ambassador_bronze", "累计分享 5 次"}}));
  EXPECT_EQ(achievements.last_unlocked_at, std::nullopt);
  // The tidying stays in memory. A load writes the file when it unlocks something, not merely
  // because the lists were cleaned up.
  EXPECT_EQ(read_file(stats_path()), text);
  // Pending notifications still reach the application state, spelled as stored.
  EXPECT_EQ(state_.pending_achievement_ids->get(),
            std::vector<std::string>{"share_ambassador_bronze"});
}

TEST_F(UserStatsStoreTest, ACompletedIdBecomesPendingAgainUnlessTheUserHasSeenIt) {
  // The id is completed but neither pending nor viewed, which is how an unlock looks that the user
  // was never shown.
  write_file(stats_path(), stats_text(200000, R"({"completed_ids": ["milestone_classic_story"]})"));
  ASSERT_EQ(start_up(), Result<>());
  EXPECT_EQ(working_record().achievements.pending_notifications,
            std::vector<std::string>{"milestone_classic_story"});
  // Already completed: nothing newly unlocked, so nothing is written.
  EXPECT_EQ(working_record().achievements.last_unlocked_at, std::nullopt);

  // The different case is deliberate: a viewed id suppresses the notification even if spelled
  // differently.
  write_file(stats_path(), stats_text(200000, R"({"completed_ids": ["milestone_classic_story"],
                                                 "last_viewed_ids": ["Milestone_Classic_Story"]})"));
  ASSERT_EQ(run(store_->load_stats()), Result<>());
  EXPECT_TRUE(working_record().achievements.pending_notifications.empty());
}

TEST_F(UserStatsStoreTest, WithoutALoaderTheCachedDefinitionsAreUsed) {
  // The fixture's store has a loader, so this test needs one without it.
  UserStatsStore store(UserStatsStore::Options{.clock = &clock_});
  write_file(stats_path(), stats_text(180000, R"({"completed_ids": ["x", "X"],
                                                 "pending_notifications": ["y"]})"));
  ASSERT_EQ(run(store.set_user_stats_directory(std::make_shared<DataDirOnly>(dir_.path()), state_)),
            Result<>());
  // No definitions yet: only the bookkeeping is tidied.
  auto lock = run(store.lock_user_stats("get_stats"));
  ASSERT_TRUE(lock.has_value());
  // Even without definitions "x" and "X" are folded into one, and "y" goes because it was never
  // completed. The 180000 characters unlock nothing yet.
  EXPECT_EQ((*lock)->achievements.completed_ids, std::vector<std::string>{"x"});
  EXPECT_TRUE((*lock)->achievements.pending_notifications.empty());
  lock->unlock();

  // Stored after the directory was set, because setting it empties the cache.
  store.store_definitions(test_definitions());
  ASSERT_EQ(run(store.load_stats()), Result<>());
  lock = run(store.lock_user_stats("get_stats"));
  ASSERT_TRUE(lock.has_value());
  // The same file now unlocks the milestone. It is appended after "x", which stays although no
  // definition knows it.
  EXPECT_EQ((*lock)->achievements.completed_ids,
            (std::vector<std::string>{"x", "milestone_classic_story"}));
}

TEST_F(UserStatsStoreTest, AnUnparsableFileFailsTheLoadAndIsKeptAsideByTheNextSave) {
  write_file(stats_path(), "{\"total_characters\": ");
  const Result<> loaded = start_up();
  ASSERT_FALSE(loaded.has_value());
  // The text breaks off after 21 characters, hence column 21.
  EXPECT_EQ(loaded.error(), "Failed to parse stats: EOF while parsing a value at line 1 column 21");
  // Nothing changed: the new record, no snapshot, nothing handed over, the file untouched.
  EXPECT_EQ(working_record(), UserStats{});
  // The missing snapshot is what tells a failed load from a fresh start, as the working record is
  // the empty one in both cases.
  EXPECT_EQ(run(store_->cached_user_stats()), std::nullopt);
  EXPECT_FALSE(state_.has_pending_achievements->load());
  EXPECT_EQ(read_file(stats_path()), "{\"total_characters\": ");

  UserStats changed;
  changed.total_recordings = 1;
  run(store_->save_user_stats(changed));
  EXPECT_EQ(read_file(stats_path()), user_stats_to_pretty(changed));
  const auto names = files();
  ASSERT_EQ(names.size(), 2u);
  // The index relies on the sorting in files(): "user_stats.json" is a prefix of the name set
  // aside and so comes first.
  EXPECT_TRUE(names[1].string().starts_with("user_stats.json.invalid-")) << names[1];
  EXPECT_EQ(read_file(dir_.path() / names[1]), "{\"total_characters\": ");

  // Only the first save after the failed load moves a file aside.
  run(store_->save_user_stats(changed));
  EXPECT_EQ(files().size(), 2u);
}

TEST_F(UserStatsStoreTest, UnreadableContentFailsWithTheReadError) {
  // The byte \xff is never valid in UTF-8, so this fails as a read error before any JSON is
  // parsed.
  write_file(stats_path(), "{\"total_characters\": \xff}");
  Result<> loaded = start_up();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), "Failed to read stats file: stream did not contain valid UTF-8");

  fs::remove(stats_path());
  // A directory under the file's name gives a read error that does not depend on permissions, so
  // it also works for root.
  fs::create_directory(stats_path());
  // The failed start-up still set the directory, so a plain load_stats() looks in the same place.
  loaded = run(store_->load_stats());
  ASSERT_FALSE(loaded.has_value());
  EXPECT_TRUE(loaded.error().starts_with("Failed to read stats file: ")) << loaded.error();
  EXPECT_NE(loaded.error().find("Is a directory"), std::string::npos) << loaded.error();
}

TEST_F(UserStatsStoreTest, SavesReplaceTheWholeFilePrivately) {
  ASSERT_EQ(start_up(), Result<>());
  UserStats stats;
  stats.total_characters = 12;
  // 0.7 has no exact binary form, so the comparison at the end also checks that a float survives
  // the trip through text unchanged.
  stats.average_cpm = 0.7f;
  run(store_->save_user_stats(stats));
  EXPECT_EQ(read_file(stats_path()), user_stats_to_pretty(stats));
  struct stat info {};
  ASSERT_EQ(::stat(stats_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A single name left means that the save leaves no temporary file behind.
  EXPECT_EQ(files(), std::vector<fs::path>{"user_stats.json"});

  // The saved file loads back as the same record.
  ASSERT_EQ(run(store_->load_stats()), Result<>());
  EXPECT_EQ(working_record(), stats);
}

TEST_F(UserStatsStoreTest, ASaveThatCannotWriteIsLoggedAndNothingElseChanges) {
  ASSERT_EQ(start_up(), Result<>());
  // fs::remove takes only an empty directory, so this relies on a start without a file having left
  // nothing there.
  fs::remove(dir_.path());
  // Has to exist before the save: save_user_stats returns no result, and the log entry is the only
  // sign of the failure.
  log::ScopedCapture capture;
  run(store_->save_user_stats(UserStats{}));
  // The text after << is built only if the check fails, and then lists what was logged instead.
  EXPECT_TRUE(capture.contains(log::Level::error, "Failed to save stats: ")) << [&] {
    std::string all;
    for (const auto& record : capture.records()) all += record.message + "\n";
    return all;
  }();
}

TEST_F(UserStatsStoreTest, AStalledHolderMakesOthersTimeOutAfterFiveSeconds) {
  auto holder = run(store_->lock_user_stats("update_stats_internal"));
  ASSERT_TRUE(holder.has_value());

  // Spawned rather than passed to run(), which would block this thread and leave nobody to advance
  // the clock.
  auto waiter = runtime::spawn(runtime_.executor(), store_->lock_user_stats("get_stats"));
  // The waiter must already be sleeping on the clock. Advancing earlier could pass before its five
  // seconds begin, and it would then wait for good.
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(4999ms);
  EXPECT_FALSE(waiter.is_finished());
  // 4999 ms and 1 ms make 5000 ms, so the limit is pinned to the millisecond.
  clock_.advance(1ms);
  auto waited = waiter.wait();
  ASSERT_TRUE(waited.has_value());
  // The outer result says that the task ran to its end, the inner one that it did not get the
  // lock.
  ASSERT_FALSE(waited->has_value());
  EXPECT_EQ(waited->error(), "Stats lock timeout in get_stats");

  // The holder is unaffected and the lock is free again once it lets go.
  (*holder)->total_recordings = 9;
  holder->unlock();
  EXPECT_EQ(working_record().total_recordings, 9u);
}

TEST_F(UserStatsStoreTest, HooksAndDefinitionsCacheKeepWhatIsStoredLast) {
  // Emits nothing, because the test compares only which object the store returns.
  struct Recorder final : EventEmitter {
    void emit(std::string_view, const nlohmann::json&) override {}
  };
  const auto first = std::make_shared<Recorder>();
  const auto second = std::make_shared<Recorder>();
  run(store_->set_event_emitter(first));
  run(store_->set_event_emitter(second));
  EXPECT_EQ(run(store_->event_emitter()), second);

  std::vector<std::string> heard;
  run(store_->set_unlock_listener([&](std::vector<std::string> ids) { heard = std::move(ids); }));
  // run() fetches the stored listener and the test calls it directly, so no real unlock is needed.
  run(store_->unlock_listener())({"a"});
  EXPECT_EQ(heard, std::vector<std::string>{"a"});

  store_->store_definitions(test_definitions());
  ASSERT_NE(store_->cached_definitions(), nullptr);
  // Setting the directory empties the cache.
  ASSERT_EQ(start_up(), Result<>());
  // The fixture's loader does not refill the cache during this start-up, so it stays empty until
  // store_definitions is called again.
  EXPECT_EQ(store_->cached_definitions(), nullptr);
}

}  // namespace
}  // namespace murmurpad::telemetry
