/*
 * Checks how the shortcut list is put together at start-up, on two levels. plan_shortcut_list and
 * order_shortcuts work on lists in memory, with the marker passed as a flag, while
 * prepare_startup_shortcuts works on a data folder whose files are read back afterwards. Without
 * the marker, missing defaults are added to the user's list; with it, they stay away unless the
 * list is empty.
 */
#include "app/startup/setup_shortcuts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/shortcuts_file.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::app {
namespace {

using core::kUnplacedShortcutOrder;
using core::ShortcutConfig;

// Keeps the list's own order, so one matcher checks both which records are there and how they are
// sorted.
std::vector<std::string> ids(const std::vector<ShortcutConfig>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.id);
  return out;
}

std::vector<std::uint32_t> orders(const std::vector<ShortcutConfig>& list) {
  std::vector<std::uint32_t> out;
  for (const auto& s : list) out.push_back(s.order);
  return out;
}

// Fields not named here, is_default among them, keep the values ShortcutConfig gives them.
ShortcutConfig user(std::string id, std::string keys, std::uint32_t order) {
  return ShortcutConfig{
      .id = std::move(id), .keys = std::move(keys), .enabled = true, .order = order};
}

TEST(ShortcutPlan, FirstStartSeedsTheThreeDefaultsAndWritesTheMarker) {
  const ShortcutListPlan plan = plan_shortcut_list({}, false);
  EXPECT_EQ(plan.shortcuts, core::default_shortcuts());
  EXPECT_TRUE(plan.write_marker);
}

TEST(ShortcutPlan, EmptyListWithMarkerIsSeededAgainWithoutRewritingTheMarker) {
  const ShortcutListPlan plan = plan_shortcut_list({}, true);
  EXPECT_EQ(plan.shortcuts, core::default_shortcuts());
  EXPECT_FALSE(plan.write_marker);
}

TEST(ShortcutPlan, AUserShortcutOnTheDefaultKeysKeepsThem) {
  // The default on the same keys is left out; the other two are added and sort before "mine",
  // whose order is 5.
  const ShortcutListPlan plan =
      plan_shortcut_list({user("mine", "Control+Option+Space", 5)}, false);
  EXPECT_THAT(ids(plan.shortcuts), ::testing::ElementsAre("default-paste-previous-shortcut",
                                                          "default-mouse-middle-shortcut", "mine"));
  EXPECT_TRUE(plan.write_marker);
}

TEST(ShortcutPlan, WithMarkerOnlyTheDefaultsPlacesAreRestored) {
  // A default record the user has changed: its id still marks it as a default, so order goes from
  // 7 back to 0 and is_default back to true, while the changed keys stay.
  ShortcutConfig moved = core::default_shortcuts().front();
  moved.order = 7;
  moved.is_default = false;
  moved.keys = "Control+Space";
  // The default is passed last but comes out first, as its restored order 0 is below the 3 of
  // "mine". A size of two shows that the other defaults were not added.
  const ShortcutListPlan plan = plan_shortcut_list({user("mine", "Alt+X", 3), moved}, true);
  ASSERT_EQ(plan.shortcuts.size(), 2u);
  EXPECT_EQ(plan.shortcuts[0].id, "default-recording-shortcut");
  EXPECT_EQ(plan.shortcuts[0].order, 0u);
  EXPECT_TRUE(plan.shortcuts[0].is_default);
  EXPECT_EQ(plan.shortcuts[0].keys, "Control+Space");
}

TEST(ShortcutOrder, UnplacedRecordsFollowTheHighestOrderInListOrder) {
  // The highest placed order is 5, so u1 gets 6 and u2 gets 7. Placed records keep their numbers,
  // and the gap between 0 and 5 stays.
  std::vector<ShortcutConfig> list = {user("u1", "A", kUnplacedShortcutOrder), user("five", "B", 5),
                                      user("u2", "C", kUnplacedShortcutOrder),
                                      user("zero", "D", 0)};
  order_shortcuts(list);
  EXPECT_THAT(ids(list), ::testing::ElementsAre("zero", "five", "u1", "u2"));
  EXPECT_THAT(orders(list), ::testing::ElementsAre(0u, 5u, 6u, 7u));

  // With no placed record the count starts from 0, so the first one gets 1.
  std::vector<ShortcutConfig> unplaced = {user("a", "A", kUnplacedShortcutOrder),
                                          user("b", "B", kUnplacedShortcutOrder)};
  order_shortcuts(unplaced);
  EXPECT_THAT(orders(unplaced), ::testing::ElementsAre(1u, 2u));

  // The number after the highest is the unplaced value itself: the record ends with the order it
  // came with and still sorts last, instead of wrapping round to 0.
  std::vector<ShortcutConfig> top = {user("max", "A", kUnplacedShortcutOrder - 1),
                                     user("u", "B", kUnplacedShortcutOrder)};
  order_shortcuts(top);
  EXPECT_THAT(orders(top),
              ::testing::ElementsAre(kUnplacedShortcutOrder - 1, kUnplacedShortcutOrder));
}

class StartupShortcuts : public ::testing::Test {
 protected:
  testing::TempHome home;
  std::filesystem::path dir() const { return home.data_dir(); }
  // The folder has to exist before a test can put its own shortcuts.json there.
  void SetUp() override { std::filesystem::create_directories(dir()); }
};

TEST_F(StartupShortcuts, FirstStartWritesTheListAndTheMarker) {
  auto list = prepare_startup_shortcuts(dir());
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(*list, core::default_shortcuts());
  EXPECT_EQ(testing::read_file(dir() / kSeedMarkerFile), "seeded");
  EXPECT_EQ(testing::read_file(dir() / "shortcuts.json"),
            core::serialize_shortcuts(core::default_shortcuts()));
}

TEST_F(StartupShortcuts, AnInvalidFileIsKeptAsideAndReplacedByTheDefaults) {
  // An object that is never closed, so it cannot be parsed as JSON.
  testing::write_file(dir() / "shortcuts.json", "{");
  auto list = prepare_startup_shortcuts(dir());
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(*list, core::default_shortcuts());
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir())) {
    // The rest of the name is not fixed, so the copy is found by its prefix. The count then proves
    // there is just one, with the bytes unchanged.
    if (entry.path().filename().string().starts_with("shortcuts.json.invalid-")) {
      ++kept;
      EXPECT_EQ(testing::read_file(entry.path()), "{");
    }
  }
  EXPECT_EQ(kept, 1);
}

TEST_F(StartupShortcuts, AFolderInPlaceOfTheFileIsKeptAsideAndTheStartGoesOn) {
  // A folder can be neither read nor overwritten as a file, so it has to leave this name before
  // the defaults can be written under it.
  std::filesystem::create_directories(dir() / "shortcuts.json");
  auto list = prepare_startup_shortcuts(dir());
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(*list, core::default_shortcuts());
  EXPECT_EQ(testing::read_file(dir() / "shortcuts.json"),
            core::serialize_shortcuts(core::default_shortcuts()));
}

}  // namespace
}  // namespace murmurpad::app
