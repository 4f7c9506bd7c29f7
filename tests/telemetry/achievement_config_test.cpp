// The achievement definitions: the built-in list and what an "achievements.toml" in the
// statistics directory changes, with the exact log line of every refusal.
#include "telemetry/achievement_config.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/single_dir_host.hpp"
#include "support/temp_home.hpp"

// GCC 12 mistakes Asio's recycling frame allocator for a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace murmurpad::telemetry {
namespace {

using murmurpad::testing::TempDir;
using murmurpad::testing::write_file;

// Every load() call makes its own directory, store and log capture, so one case cannot see the
// file, the cached definitions or the log lines of another. Only the runtime is kept for the whole
// test.
class AchievementConfig : public ::testing::Test {
 protected:
  // The definitions loaded with the file and what the load logged at warning level and above.
  std::pair<std::vector<AchievementDefinition>, std::vector<std::string>> load(
      std::optional<std::string> file) {
    TempDir dir;
    // The file has to exist before the store is pointed at the directory, because the result is
    // cached then and a later file would go unnoticed. An empty string still writes a file, unlike
    // no value.
    if (file) write_file(dir.path() / "achievements.toml", *file);
    auto store = std::make_shared<UserStatsStore>(
        UserStatsStore::Options{.clock = nullptr, .load_definitions = load_achievement_definitions});
    // Pointing the store at the directory loads the definitions once, as start-up does.
    log::ScopedCapture capture;
    // The result has two layers: whether the task ran to its end, and what the call itself
    // returned. Both are checked below.
    auto started = runtime::block_on(
        runtime_.executor(),
        store->set_user_stats_directory(std::make_shared<testing::SingleDirHost>(dir.path()),
                                        core::create_app_state(store)));
    EXPECT_TRUE(started && *started);
    const AchievementDefinitions loaded = store->cached_definitions();
    // A plain expectation, since the fatal ASSERT macros need a function that returns void. The
    // return below therefore copes with a null pointer by giving an empty list.
    EXPECT_NE(loaded, nullptr);
    std::vector<std::string> lines;
    for (const auto& record : capture.records()) {
      // Other parts of the program may log during the start, so the target is checked as well as
      // the level.
      if (record.level >= log::Level::warn && record.target == kAchievementConfigLogTarget) {
        lines.push_back(record.message);
      }
    }
    // Served from the cache from now on.
    EXPECT_EQ(runtime::block_on(runtime_.executor(), load_achievement_definitions(*store)).value(),
              loaded);
    return {loaded ? *loaded : std::vector<AchievementDefinition>{}, lines};
  }

  runtime::Runtime runtime_{{.worker_threads = 1, .blocking_threads = 1}};
};

// The header opens one more element of a TOML array of tables, so joined calls give a file with
// several achievements. The final newline keeps the next header on a line of its own.
std::string entry(std::string_view body) { return "[[achievements]]\n" + std::string(body) + "\n"; }

TEST_F(AchievementConfig, WithoutAnOverrideTheBuiltInsAreUsedSilently) {
  // No file, an empty file and a file without an achievements table are treated alike: nothing is
  // overridden, and that is not worth a warning.
  for (const std::optional<std::string>& file :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("other = 1\n")}) {
    auto [definitions, lines] = load(file);
    EXPECT_EQ(definitions, default_achievement_definitions());
    EXPECT_TRUE(lines.empty());
  }
  const auto builtins = default_achievement_definitions();
  // The count is pinned because the next test finds its added entries by position, starting at
  // index 21.
  ASSERT_EQ(builtins.size(), 21U);
  EXPECT_EQ(builtins[3].id, "share_ambassador_bronze");
  EXPECT_EQ(achievement_detail_text(builtins[3]), "累计分享 5 次");
  EXPECT_EQ(builtins[20].threshold, 9'000'000U);
  EXPECT_EQ(builtins[20].prefixes, std::vector<std::string>{"zh"});
}

TEST_F(AchievementConfig, EntriesReplaceAddAndInheritThroughAliases) {
  {
    auto [definitions, lines] = load(entry(
        R"(id = "MILESTONE_EPIC_NOVEL"
type = "total_characters"
threshold = 500000
medal = "gold"
name = "X"
unit = "Y")"));
    // The entry took over position 1 instead of being appended, so the count stays at 21. It
    // replaces the definition as a whole and keeps the id as the file spells it.
    ASSERT_EQ(definitions.size(), 21U);
    EXPECT_EQ(definitions[1], (AchievementDefinition{.id = "MILESTONE_EPIC_NOVEL",
                                                     .kind = AchievementKind::TotalCharacters,
                                                     .threshold = 500000,
                                                     .medal = AchievementMedal::Gold,
                                                     .name = "X",
                                                     .unit = "Y"}));
    EXPECT_TRUE(lines.empty());
  }
  {
    // Type names have more than one accepted spelling: language_characters and lang_characters,
    // total_characters and TotalCharacters. The entry "x" names an alias that the same file
    // redefines further down, so aliases cannot be resolved while the entries are still being
    // read.
    auto [definitions, lines] = load(
        entry(R"(id = "poet"
type = "language_characters"
threshold = 7
medal = "silver"
alias = "zh_quatrain_poet_bronze")") +
        entry(R"(id = "multi"
type = "lang_characters"
threshold = 1
medal = "bronze"
prefixes = ["ZH", "Ja"])") +
        entry(R"(id = "chars"
type = "TotalCharacters"
threshold = 1
medal = "bronze"
prefixes = ["zh"])") +
        entry(R"(id = "x"
type = "lang_characters"
threshold = 3
medal = "gold"
alias = "zh_song_ci_walker_bronze")") +
        entry(R"(id = "zh_song_ci_walker_bronze"
type = "lang_characters"
threshold = 2400
medal = "bronze"
prefixes = ["zh"]
name = "N")"));
    // Five entries, one of which replaces a built-in: 21 + 5 - 1 = 25.
    ASSERT_EQ(definitions.size(), 25U);
    // The streamed lines.front() is evaluated only if the check fails, which is when there is a
    // line to show.
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_EQ(definitions[9].name, "N");
    // Added entries follow the 21 built-ins in file order: poet 21, multi 22, chars 23, x 24. The
    // poet takes prefixes, name and unit from its alias, while its own threshold and medal stand.
    const AchievementDefinition& poet = definitions[21];
    EXPECT_EQ(poet.id, "poet");
    EXPECT_EQ(poet.prefixes, std::vector<std::string>{"zh"});
    EXPECT_EQ(poet.name, "完成绝句");
    EXPECT_EQ(poet.unit, "字");
    EXPECT_EQ(poet.threshold, 7U);
    EXPECT_EQ(poet.medal, AchievementMedal::Silver);
    // Prefixes are stored in lower case whatever the file has.
    EXPECT_EQ(definitions[22].prefixes, (std::vector<std::string>{"zh", "ja"}));
    // A kind that does not look at languages loses its prefixes without a complaint.
    EXPECT_TRUE(definitions[23].prefixes.empty());
    // The name comes from the file's own version of the alias target, not from the built-in one.
    EXPECT_EQ(definitions[24].name, "N");
  }
}

TEST_F(AchievementConfig, ABadEntryRefusesTheWholeFileWithItsReason) {
  const std::string fallback = "Falling back to default achievements: ";
  struct Case {
    std::string file;
    std::string logged;  // the whole line, or its beginning when it ends in "..."
  };
  // Ids are compared without regard to case ("a" and "A", "Self" and "sELF"), but a medal is not:
  // "Gold" is unknown. An alias lends no threshold, so 0 is refused and a missing one is a parse
  // error. The last file is not valid UTF-8 and fails as a read error, before any TOML is parsed.
  const std::vector<Case> cases = {
      {entry(R"(id = "a"
type = "share_total"
threshold = 1
medal = "gold")") + entry(R"(id = "A"
type = "share_total"
threshold = 2
medal = "gold")"),
       fallback + "Override validation failed (duplicate IDs): Duplicate achievement id: A"},
      {entry(R"(id = "my_goal"
type = "total_characters"
threshold = 5
medal = "gold"
alias = "share_ambassador_gold")"),
       fallback + "Alias my_goal -> share_ambassador_gold kind mismatch: TotalCharacters vs ShareTotal"},
      {entry(R"(id = "a"
type = "share_total"
threshold = 1
medal = "gold"
alias = "b")") + entry(R"(id = "b"
type = "share_total"
threshold = 1
medal = "gold"
alias = "a")"),
       fallback + "Alias cycle detected at ..."},
      {entry(R"(id = "z"
type = "share_total"
threshold = 0
medal = "gold"
alias = "share_ambassador_gold")"),
       fallback + "Achievement z must have threshold > 0"},
      {entry(R"(id = "Self"
type = "share_total"
threshold = 1
medal = "gold"
alias = "sELF")"),
       fallback + "Self-alias not allowed for Self"},
      {entry(R"(id = "lost"
type = "share_total"
threshold = 1
medal = "gold"
alias = "Nowhere")"),
       fallback + "Alias target Nowhere not found for lost"},
      {entry(R"(id = "bare"
type = "lang_characters"
threshold = 1
medal = "gold")"),
       fallback + "Achievement bare requires at least one prefix"},
      {entry(R"(id = "shiny"
type = "share_total"
threshold = 1
medal = "Gold")"),
       fallback + "Failed to parse override achievements: Invalid TOML: unknown variant `Gold`..."},
      {entry(R"(id = "short"
type = "share_total"
medal = "gold")"),
       fallback + "Failed to parse override achievements: Invalid TOML: missing field `threshold`..."},
      {"[[achievements]\n", fallback + "Failed to parse override achievements: Invalid TOML: ..."},
      {"\xff = 1\n", fallback + "Failed to read override achievements: ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    auto [definitions, lines] = load(c.file);
    // Entries that would be fine alone are dropped too, such as the first "a" of the duplicate
    // case.
    EXPECT_EQ(definitions, default_achievement_definitions());
    // Fatal, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1U);
    if (c.logged.ends_with("...")) {
      // The three dots are cut off and the rest must match as a beginning. This leaves open the
      // parser's own wording and the id at which a cycle is noticed.
      EXPECT_TRUE(lines[0].starts_with(c.logged.substr(0, c.logged.size() - 3))) << lines[0];
    } else {
      EXPECT_EQ(lines[0], c.logged);
    }
  }
}

}  // namespace
}  // namespace murmurpad::telemetry
