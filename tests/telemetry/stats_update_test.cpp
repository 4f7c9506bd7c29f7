// The statistics update after a delivered dictation, the language guess, shares and the
// achievement announcements, on a store with a fake clock over a private directory.
#include "telemetry/stats_update.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/fake_clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/single_dir_host.hpp"
#include "support/temp_home.hpp"
#include "telemetry/achievement_config.hpp"
#include "telemetry/achievement_notifications.hpp"
#include "telemetry/language_guess.hpp"
#include "telemetry/stats_sharing.hpp"

// GCC 12 mistakes Asio's recycling frame allocator for a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace murmurpad::telemetry {
namespace {

namespace fs = std::filesystem;
using murmurpad::testing::read_file;
using murmurpad::testing::TempDir;
using murmurpad::testing::write_file;
using namespace std::chrono_literals;
using std::chrono::days;
using std::chrono::sys_days;

// Records what the store announces, and whether the file existed at that moment.
class Announcements final : public EventEmitter {
 public:
  explicit Announcements(fs::path file) : file_(std::move(file)) {}
  // The store may announce from one of the runtime's two worker threads, hence the lock. The tests
  // look at the events after run() has returned.
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    // The file is read here, during the announcement, so no content means that the event came
    // before the first save.
    events.push_back({std::string(event), payload, read_file(file_)});
  }
  struct Event {
    std::string name;
    nlohmann::json payload;
    std::optional<std::string> file_then;
  };
  std::vector<Event> events;

 private:
  std::mutex mutex_;
  fs::path file_;
};

// 2024-01-01 (the fake clock's start) is a Monday.
constexpr sys_days kMonday = std::chrono::year(2024) / std::chrono::January / 1;

// Noon by default, which keeps tests about whole days away from midnight. Day and week starts are
// written with 0h.
Timestamp at(sys_days day, std::chrono::hours hour = 12h) {
  return Timestamp(Timestamp::Base(day) + hour);
}

class StatsUpdateTest : public ::testing::Test {
 protected:
  StatsUpdateTest()
      : store_(std::make_shared<UserStatsStore>(UserStatsStore::Options{
            .clock = &clock_, .load_definitions = load_achievement_definitions})),
        state_(core::create_app_state(store_)),
        emitter_(std::make_shared<Announcements>(dir_.path() / "user_stats.json")) {
    // As the options name the loader, this step also loads the achievement definitions. The
    // directory is empty here, so they are the built-in ones.
    run(store_->set_user_stats_directory(std::make_shared<testing::SingleDirHost>(dir_.path()), state_));
    run(store_->set_event_emitter(emitter_));
  }

  template <class T>
  T run(asio::awaitable<T> task) {
    // The coroutine runs on the runtime's threads while the test thread waits, so whatever the
    // awaited call changed can be checked once run() returns.
    auto outcome = runtime::spawn(runtime_.executor(), std::move(task)).wait();
    if (!outcome) ADD_FAILURE() << outcome.error().text();
    if constexpr (!std::is_void_v<T>) return std::move(*outcome);
  }
  Result<> update(std::string text, float seconds, std::optional<std::string> hint = {}) {
    return run(update_stats(*store_, std::move(text), seconds, std::move(hint)));
  }
  // Returns a copy. The lock is given up when the function ends, so a test can call update() or
  // set_record() straight afterwards.
  UserStats record() {
    auto lock = run(store_->lock_user_stats("get_stats"));
    return lock ? **lock : UserStats{};
  }
  // Changes the working record in memory and writes no file. Tests that expect no user_stats.json
  // at the moment of an announcement depend on that.
  void set_record(UserStats stats) {
    auto lock = run(store_->lock_user_stats("get_stats"));
    **lock = std::move(stats);
  }
  void advance_to(Timestamp instant) {
    clock_.advance(instant - Timestamp(clock_.system_now()));
  }

  // The order of the members matters. The store holds a pointer to the clock and the emitter is
  // built from the directory's path, so the clock and the directory are declared before them and
  // destroyed after them.
  runtime::Runtime runtime_{{.worker_threads = 2, .blocking_threads = 2}};
  runtime::FakeClock clock_;
  TempDir dir_;
  std::shared_ptr<UserStatsStore> store_;
  core::AppState state_;
  std::shared_ptr<Announcements> emitter_;
};

std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST_F(StatsUpdateTest, SpeedAndMinutesSavedFollowTheLanguagesTypingSpeed) {
  // 375 characters in 60 seconds are 375 per minute. The 9 minutes saved follow from a typing
  // speed of 37.5 characters per minute: 375 / 37.5 = 10 minutes of typing, less 1 minute of
  // speaking.
  ASSERT_EQ(update(repeat("中", 375), 60, "zh"), Result<>());
  UserStats stats = record();
  EXPECT_EQ(stats.average_cpm, 375.0F);
  EXPECT_EQ(stats.total_minutes_saved, 9.0F);
  EXPECT_EQ(stats.language_stats.at("zh").total_characters, 375U);
  EXPECT_EQ(stats.language_stats.at("zh").total_recordings, 1U);
  EXPECT_EQ(stats.first_use_date, stats.last_use_date);
  EXPECT_EQ(stats.daily_streak_days, 1U);
  EXPECT_EQ(stats.weekly_streak, 1U);
  EXPECT_EQ(stats.weekly_streak_start, at(kMonday, 0h));

  // The region is cut off, so this is counted under "en": 160 characters in 2 minutes are 80 per
  // minute.
  ASSERT_EQ(update(repeat("a", 160), 120, "en-US"), Result<>());
  stats = record();
  EXPECT_EQ(stats.language_stats.at("en").average_cpm, 80.0F);
  EXPECT_EQ(stats.total_minutes_saved, 9.0F);  // 160 / 160 - 2 is below zero: nothing saved
  // The overall speed is the mean of the two recordings' speeds, 227.5. Dividing the characters by
  // the time would give 535 / 3, about 178.
  EXPECT_EQ(stats.average_cpm, (80.0F + 375.0F) / 2);
  EXPECT_EQ(stats.total_recordings, 2U);
  // The clock has not moved, so both recordings fall into one day's entry.
  ASSERT_EQ(stats.daily_usage.size(), 1U);
  EXPECT_EQ(stats.daily_usage[0].recordings_count, 2U);
  EXPECT_EQ(stats.last_detected_language, std::nullopt);  // given codes are not noted
}

TEST_F(StatsUpdateTest, RefusedInputsLeaveTheRecordUnchanged) {
  struct Case {
    std::string text;
    float seconds;
    std::string error;
  };
  // NaN compares false with everything, so a check that only looks for values below 0 or above
  // 3600 would let it through. U+3000 is the ideographic space and counts as whitespace.
  const std::vector<Case> cases = {
      {"", 1, "Text cannot be empty"},
      {"a", -1, "Duration must be between 0 and 3600 seconds"},
      {"a", 3600.5F, "Duration must be between 0 and 3600 seconds"},
      {"a", std::numeric_limits<float>::quiet_NaN(), "Duration must be between 0 and 3600 seconds"},
      {std::string(kMaxStatsTextBytes + 1, 'a'), 1, "Text too long (max 1,000,000 characters)"},
      {"\u3000\u3000 \t", 1, "Text must contain at least one non-whitespace character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(update(c.text, c.seconds, "en"), fail(c.error));
  }
  // A refusal must come before the record is touched and before anything is saved.
  EXPECT_EQ(record(), UserStats{});
  EXPECT_FALSE(fs::exists(dir_.path() / "user_stats.json"));

  // The limits themselves are allowed: a text of exactly the maximum size, 3600 seconds and,
  // below, 0 seconds.
  EXPECT_EQ(update(std::string(kMaxStatsTextBytes, 'a'), 3600, "en"), Result<>());
  EXPECT_EQ(update("a b\u3000c", 0, "en"), Result<>());
  EXPECT_EQ(record().total_characters, kMaxStatsTextBytes + 3);
}

TEST_F(StatsUpdateTest, TheLanguageIsGuessedForAutoAndNoneAndCutFromAGivenCode) {
  ASSERT_EQ(update("这是中文", 1, "auto"), Result<>());
  EXPECT_EQ(record().last_detected_language, "zh");
  EXPECT_EQ(record().language_stats.count("zh"), 1U);
  // Without a hint the language is guessed, just as for "auto".
  ASSERT_EQ(update("Größe", 1), Result<>());
  EXPECT_EQ(record().last_detected_language, "de");
  // A given code is believed over the text: the English word is counted as Chinese, and the last
  // guess stays at "de".
  ASSERT_EQ(update("hello", 1, "zh-TW"), Result<>());
  EXPECT_EQ(record().last_detected_language, "de");
  EXPECT_EQ(record().language_stats.at("zh").total_recordings, 2U);
}

TEST(LanguageGuess, SharesOfTheCharacterClassesDecide) {
  struct Case {
    std::string text;
    std::string code;
  };
  // Two Chinese characters among 100 reach the 2 % limit, one does not. The text with 9 Han and 3
  // kana characters is Chinese, the one with 1 Han and 9 kana is Japanese, so passing 2 % Han is
  // not enough by itself. The é of "Café" fits French and Spanish, and Spanish is the answer.
  const std::vector<Case> cases = {
      {"Hello world", "en"},
      {"", "en"},
      {" \n\u3000", "en"},
      {"中文" + std::string(98, 'a'), "zh"},  // exactly 2 %
      {"中" + std::string(99, 'a'), "en"},
      {"日本語の文章です東京大阪", "zh"},
      {"ひらがなとカタカナ語", "ja"},
      {"안녕하세요", "ko"},
      {"Café", "es"},
      {"Größe", "de"},
      {"12345 ,.!?", "en"},
      {"  \n Café \n ", "es"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_language_for_stats(language_patterns(), c.text), c.code) << c.text;
  }
  // The ordinary, the ideographic and the no-break space are all left out, which leaves a, b and
  // c.
  EXPECT_EQ(count_stat_characters("a b\u3000c\u00a0"), 3U);
}

TEST(Streaks, DailyAndWeeklyStreaksFromTheKeptDays) {
  const sys_days today = kMonday + days(16);  // a Wednesday
  const Timestamp now = at(today);
  auto with_days = [](std::vector<sys_days> dates) {
    UserStats stats;
    for (sys_days day : dates) stats.daily_usage.push_back(DailyUsage{.date = at(day)});
    return stats;
  };

  // Given out of order on purpose. Today and yesterday make a run of 2, and the missing day before
  // them cuts off the one three days back.
  UserStats stats = with_days({today - days(3), today, today - days(1)});
  update_streaks(stats, now, false);
  EXPECT_EQ(stats.daily_streak, 2U);
  EXPECT_EQ(stats.daily_streak_days, 2U);
  EXPECT_EQ(stats.daily_usage.front().date, at(today - days(3)));  // sorted

  // Without an entry for today the daily streak is 0, even though yesterday was used. Yesterday
  // was a Tuesday of the same week, so the week still counts.
  stats = with_days({today - days(1)});
  update_streaks(stats, now, false);
  EXPECT_EQ(stats.daily_streak, 0U);
  EXPECT_EQ(stats.weekly_streak, 1U);

  // The kept days reach only into the week before, but that is enough to carry on from the stored
  // start: the weeks beginning 25 December and 1, 8 and 15 January make 4.
  const sys_days monday = kMonday + days(14);
  stats = with_days({today, monday - days(2)});
  stats.weekly_streak_start = at(monday - days(21), 0h);
  update_streaks(stats, now, false);
  EXPECT_EQ(stats.weekly_streak, 4U);

  // A stored count without a start date is kept, and the start is worked out from it: five weeks
  // including this one began four weeks before this Monday.
  stats = with_days({today});
  stats.weekly_streak = 5;
  update_streaks(stats, now, false);
  EXPECT_EQ(stats.weekly_streak, 5U);
  EXPECT_EQ(stats.weekly_streak_start, at(monday - days(28), 0h));

  stats = with_days({today});
  stats.weekly_streak = 5;
  stats.weekly_streak_start = at(monday - days(28), 0h);
  update_streaks(stats, now, false);
  EXPECT_EQ(stats.weekly_streak, 1U);  // the week before was not used
  EXPECT_EQ(stats.weekly_streak_start, at(monday, 0h));
}

TEST(Streaks, AnUnbrokenRunOfAllKeptDaysGoesOnFromTheStoredCount) {
  const sys_days today = kMonday + days(60);
  UserStats stats;
  // Entered newest first. The 30 days fill the kept history, so the days alone cannot show how
  // long the run really is, and the stored count has to.
  for (int i = 0; i < 30; ++i) stats.daily_usage.push_back(DailyUsage{.date = at(today - days(i))});
  stats.daily_streak = 41;
  // With true the stored count goes up by one, from 41 to 42. With false, as in the next call, the
  // same days leave it at 42.
  update_streaks(stats, at(today), true);
  EXPECT_EQ(stats.daily_streak, 42U);
  update_streaks(stats, at(today), false);
  EXPECT_EQ(stats.daily_streak, 42U);

  // The calls above left the days sorted from the oldest, so index 5 is today - 24. The run ending
  // today then starts at today - 23, which makes 24 days, and the stored 42 no longer applies.
  stats.daily_usage.erase(stats.daily_usage.begin() + 5);  // a gap inside the kept days
  update_streaks(stats, at(today), true);
  EXPECT_EQ(stats.daily_streak, 24U);
}

TEST_F(StatsUpdateTest, TheThirtyFirstDayDropsTheOldest) {
  // One dictation on each of 31 days, starting on 1 January. The 31st pushes out the first, so 2
  // January becomes the oldest.
  for (int i = 0; i < 31; ++i) {
    ASSERT_EQ(update("word", 1, "en"), Result<>());
    clock_.advance(24h);
  }
  const UserStats stats = record();
  ASSERT_EQ(stats.daily_usage.size(), kKeptDays);
  EXPECT_EQ(stats.daily_usage.front().date, at(kMonday + days(1), 0h));
  // The streak is longer than the kept history, because it went on from the stored count.
  EXPECT_EQ(stats.daily_streak, 31U);
}

TEST_F(StatsUpdateTest, CrossingAThresholdAnnouncesOnceBeforeTheFileIsWritten) {
  std::vector<std::vector<std::string>> heard;
  run(store_->set_unlock_listener([&heard](std::vector<std::string> ids) { heard.push_back(ids); }));
  UserStats start;
  // One character short of the 180,000 that the milestone asks for.
  start.total_characters = 179'999;
  set_record(start);

  ASSERT_EQ(update("a", 1, "en"), Result<>());
  ASSERT_EQ(emitter_->events.size(), 1U);
  const auto& event = emitter_->events[0];
  EXPECT_EQ(event.name, "achievements-unlocked");
  EXPECT_EQ(event.payload, nlohmann::json::parse(R"({"ids":["milestone_classic_story"],
      "totalCharacters":180000,"shareStats":{"total":0,"daily":0,"weekly":0,"dailyLimit":3,
      "weeklyLimit":10}})"));
  // No file existed when the event was sent, so the announcement does not wait for the save.
  EXPECT_EQ(event.file_then, std::nullopt);
  EXPECT_EQ(heard, std::vector<std::vector<std::string>>{{"milestone_classic_story"}});
  EXPECT_EQ(run(store_->cached_user_stats())->total_characters, 180'000U);  // published first
  const UserStats stats = record();
  EXPECT_EQ(stats.achievements.completed_details.at("milestone_classic_story"),
            "累计字符达到 180,000 字");
  EXPECT_EQ(stats.achievements.pending_notifications,
            std::vector<std::string>{"milestone_classic_story"});
  EXPECT_EQ(stats.achievements.last_unlocked_at, Timestamp(clock_.system_now()));

  // The id is already among the completed ones, so staying above the threshold announces nothing
  // and calls no listener.
  ASSERT_EQ(update("a", 1, "en"), Result<>());
  EXPECT_EQ(emitter_->events.size(), 1U);
  EXPECT_EQ(heard.size(), 1U);
  EXPECT_TRUE(read_file(dir_.path() / "user_stats.json")->find("180001") != std::string::npos);
}

TEST_F(StatsUpdateTest, SharesCountUnderTheCooldownAndTheLimits) {
  auto share = [this] { return run(record_share_event(*store_)).value(); };
  ShareRecordResult first = share();
  // Comparing the dumped text fixes the order of the keys as well as their values.
  EXPECT_EQ(share_record_json(first).dump(),
            R"({"counted":true,"reason":null,"cooldown_seconds":null,"share_stats":{"total":1,"daily":1,"weekly":1,"daily_limit":3,"weekly_limit":10}})");
  // The cooldown lasts 180 seconds from the last counted share, so 120 are left after 60. The
  // refused tries do not start it again, as the share at exactly 180 seconds shows.
  clock_.advance(60s);
  ShareRecordResult again = share();
  EXPECT_FALSE(again.counted);
  EXPECT_EQ(again.reason, "cooldown");
  EXPECT_EQ(again.cooldown_seconds, 120U);
  // 179.5 seconds have passed; the remaining half second is rounded up to 1, so the answer never
  // says 0 while still refusing.
  clock_.advance(119500ms);
  EXPECT_EQ(share().cooldown_seconds, 1U);
  clock_.advance(500ms);
  EXPECT_TRUE(share().counted);
  clock_.advance(180s);
  EXPECT_TRUE(share().counted);
  // Three shares have counted today and the cooldown is over, so the daily limit is what refuses
  // this one.
  clock_.advance(180s);
  EXPECT_EQ(share().reason, "daily_limit");
  clock_.advance(24h);
  EXPECT_TRUE(share().counted);  // a new day starts the daily count again
  EXPECT_EQ(record().share_stats.daily_shares, 1U);

  // The future: cooldown until 180 seconds after that moment.
  UserStats stats = record();
  // 50 seconds until that moment and 180 after it make 230.
  stats.share_stats.last_counted_at = Timestamp(clock_.system_now() + 50s);
  set_record(stats);
  EXPECT_EQ(share().cooldown_seconds, 230U);
}

// Another process saving statistics into the same directory replaces the file; a change made
// here afterwards starts from what it saved instead of writing this process's older copy over it.
TEST_F(StatsUpdateTest, AChangeStartsFromWhatAnotherProcessSaved) {
  ASSERT_TRUE(run(record_share_event(*store_)).value().counted);
  UserStats elsewhere = record();
  elsewhere.total_characters = 777;
  elsewhere.share_stats.total_shares = 5;
  // Cleared so that the next share is not refused by the cooldown of the first one.
  elsewhere.share_stats.last_counted_at.reset();
  write_file(dir_.path() / "user_stats.json", user_stats_to_pretty(elsewhere));
  clock_.advance(1s);

  const ShareRecordResult counted = run(record_share_event(*store_)).value();
  EXPECT_TRUE(counted.counted);
  // 5 from the other process's file plus 1. Starting from this process's own record would give 2.
  EXPECT_EQ(counted.counters.total_shares, 6U);
  const Result<UserStats> stored = parse_user_stats(*read_file(dir_.path() / "user_stats.json"));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->total_characters, 777U);
  EXPECT_EQ(stored->share_stats.total_shares, 6U);

  // Unchanged since this process wrote it, the file is not read again: the working record is it.
  UserStats here = record();
  // The memory now says 778 and the file 777. The two characters of "ab" lead to 780 only if the
  // update starts from memory; reading the file again would give 779.
  here.total_characters = 778;
  set_record(here);
  ASSERT_EQ(update("ab", 1, "en"), Result<>());
  EXPECT_EQ(parse_user_stats(*read_file(dir_.path() / "user_stats.json"))->total_characters, 780U);
}

TEST_F(StatsUpdateTest, TheWeeklyLimitHoldsAcrossDaysAndAMondayResetsBoth) {
  auto share = [this] { return run(record_share_event(*store_)).value(); };
  UserStats stats;
  // The stored year and week are those of the fake clock's first Monday, so the ten shares belong
  // to the current week. Two days later it is still that week, and the limit holds.
  stats.share_stats.weekly_shares = 10;
  stats.share_stats.last_week_year = 2024;
  stats.share_stats.last_week_number = 1;
  set_record(stats);
  clock_.advance(48h);
  EXPECT_EQ(share().reason, "weekly_limit");

  advance_to(at(kMonday + days(6), 23h) + 59min);  // Sunday 23:59
  stats = record();
  // Lowered so that the Sunday share can count as the third of its week.
  stats.share_stats.weekly_shares = 2;
  set_record(stats);
  EXPECT_TRUE(share().counted);
  // Four minutes are more than the cooldown, so only the change of day and week is being tested.
  // Without the reset the weekly count would be 4.
  clock_.advance(4min);  // Monday 00:03
  const ShareRecordResult monday = share();
  EXPECT_TRUE(monday.counted);
  EXPECT_EQ(monday.counters.daily_shares, 1U);
  EXPECT_EQ(monday.counters.weekly_shares, 1U);
}

TEST_F(StatsUpdateTest, TheFifthCountedShareUnlocksTheBronzeAmbassador) {
  UserStats stats;
  stats.share_stats.total_shares = 4;
  set_record(stats);
  const ShareRecordResult result = run(record_share_event(*store_)).value();
  EXPECT_TRUE(result.counted);
  ASSERT_EQ(emitter_->events.size(), 1U);
  EXPECT_EQ(emitter_->events[0].payload["ids"], nlohmann::json::parse(R"(["share_ambassador_bronze"])"));
  EXPECT_EQ(emitter_->events[0].file_then, std::nullopt);
  // The refused share changes no total, so it announces nothing either.
  EXPECT_EQ(run(record_share_event(*store_)).value().reason, "cooldown");
  EXPECT_EQ(emitter_->events.size(), 1U);
}

TEST_F(StatsUpdateTest, TakingThePendingAchievementsMovesThemToTheViewedOnes) {
  UserStats stats;
  stats.achievements.completed_ids = {"a", "b"};
  stats.achievements.pending_notifications = {"a", "b"};
  set_record(stats);
  // The application state keeps its own set of pending ids beside the record. "c" is only in that
  // set, so the flag must stay up until "c" is removed too.
  state_.pending_achievement_ids->set({"a", "b", "c"});
  state_.has_pending_achievements->store(true);

  EXPECT_EQ(run(get_pending_achievements(*store_)).value(), (std::vector<std::string>{"a", "b"}));
  const auto taken = run(consume_pending_achievements(*store_)).value();
  EXPECT_EQ(taken, (std::vector<std::string>{"a", "b"}));
  remove_pending_achievements(state_, taken);
  EXPECT_EQ(state_.pending_achievement_ids->get(), std::vector<std::string>{"c"});
  EXPECT_TRUE(state_.has_pending_achievements->load());
  remove_pending_achievements(state_, {"c"});
  EXPECT_FALSE(state_.has_pending_achievements->load());

  const UserStats after = record();
  EXPECT_TRUE(after.achievements.pending_notifications.empty());
  EXPECT_EQ(after.achievements.last_viewed_ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(after.achievements.last_viewed_at, Timestamp(clock_.system_now()));
  const auto written = read_file(dir_.path() / "user_stats.json");
  ASSERT_TRUE(written);
  // With the file gone, any save by the second call would show up as a new file. Nothing is
  // pending, so none may happen.
  fs::remove(dir_.path() / "user_stats.json");
  EXPECT_TRUE(run(consume_pending_achievements(*store_)).value().empty());
  EXPECT_FALSE(fs::exists(dir_.path() / "user_stats.json"));
}

TEST_F(StatsUpdateTest, AnOlderCopyNeverOverwritesANewerOne) {
  UserStats older;
  older.total_characters = 1;
  UserStats newer;
  newer.total_characters = 2;
  run(store_->save_user_stats(newer, 2));
  // The second argument orders the copies. A save that arrives late with a lower number is
  // dropped, so the order in which saves finish does not matter.
  run(store_->save_user_stats(older, 1));
  EXPECT_EQ(parse_user_stats(*read_file(dir_.path() / "user_stats.json"))->total_characters, 2U);
}

}  // namespace
}  // namespace murmurpad::telemetry
