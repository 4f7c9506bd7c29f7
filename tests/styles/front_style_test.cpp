/*
 * Checks how a style is picked for a dictation result from the user's choice, the front window and
 * the stored styles. The windows are made up by helpers, so no desktop is needed, and each test
 * that reads styles has a temporary data directory. Where that directory holds no styles file, the
 * built-in styles answer; tests that need others save them before matching. Warnings are observed
 * through a log capture, which has to exist before the call that logs.
 */
#include "styles/front_style.hpp"

#include <gtest/gtest.h>

#include "log/log.hpp"
#include "styles/builtin_styles.hpp"
#include "styles/styles_storage.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::styles {
namespace {

using murmurpad::testing::TempDir;

FrontWindow front_window(std::string app, std::string title = "") {
  FrontWindow w;
  w.app_name = std::move(app);
  w.title = std::move(title);
  return w;
}

FrontWindowRead showing(FrontWindow window) {
  return window;
}

// The same text reappears in the log behind the caller's prefix, as the fall-back test checks.
const FrontWindowRead no_window = fail(std::string("Failed to get active window"));

// Reduces a style to its id, keeping "no style" distinct from a style whose id is empty.
std::optional<std::string> id_of(const std::optional<Style>& style) {
  if (!style) return std::nullopt;
  return style->id;
}

Style style(std::string id, SceneType type, std::uint32_t order = 0) {
  Style s;
  s.id = std::move(id);
  s.name = s.id;
  s.type_id = type;
  s.order = order;
  return s;
}

bool logged(const log::ScopedCapture& capture, std::string_view text) {
  return capture.contains(log::Level::warn, text);
}

TEST(ResolveStyleForResult, TheChoiceTheWindowAndTheFallBack) {
  TempDir dir;
  struct Case {
    std::string name;
    std::optional<core::StyleMode> choice;
    FrontWindowRead window;
    std::optional<std::string> expected;
  };
  // Slack alone leads to work_formal, so the first two cases show that the choice overrides the
  // window. An absent choice is not the same as none(): it matches the window as automatic() does.
  // Firefox is placed by its title.
  const std::vector<Case> cases{
      {"no style wanted", core::StyleMode::none(), showing(front_window("Slack")), std::nullopt},
      {"a chosen style", core::StyleMode::specific("coding"), showing(front_window("Slack")),
       "coding"},
      {"no choice matches the window", std::nullopt, showing(front_window("Slack")), "work_formal"},
      {"auto matches the window", core::StyleMode::automatic(),
       showing(front_window("Firefox", "Gmail - Inbox")), "email_excited"},
      {"no window: the first other style", core::StyleMode::automatic(), no_window, "other_formal"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(id_of(resolve_style_for_result(dir.path(), c.choice, c.window)), c.expected)
        << c.name;
  }
}

TEST(ResolveStyleForResult, AMissingChosenStyleFallsBackToTheMatchAndSaysSo) {
  TempDir dir;
  log::ScopedCapture capture;
  EXPECT_EQ(id_of(resolve_style_for_result(dir.path(), core::StyleMode::specific("gone"),
                                           showing(front_window("Slack")))),
            "work_formal");
  EXPECT_TRUE(logged(capture,
                     "Style gone not found for shortcut override: Style not found: gone, "
                     "falling back to auto"));
}

TEST(AutoMatchStyle, UserStylesDecideTheFallBack) {
  TempDir dir;
  // mine_work comes first and has the lowest order, 0, but is not of type Other, so the fall-back
  // must pass over it and take quiet_other.
  ASSERT_TRUE(save_styles(
      dir.path(), {style("mine_work", SceneType::Work), style("quiet_other", SceneType::Other, 1),
                   style("loud_other", SceneType::Other, 2)}));
  log::ScopedCapture capture;
  EXPECT_EQ(auto_match_style(dir.path(), no_window, "probe failed: "), "quiet_other");
  EXPECT_TRUE(logged(capture, "probe failed: Failed to get active window"));

  // Saving replaces the whole list. With no Other style left the answer is empty, and the built-in
  // other_formal does not step in.
  ASSERT_TRUE(save_styles(dir.path(), {style("mine_work", SceneType::Work)}));
  EXPECT_EQ(auto_match_style(dir.path(), no_window, "x"), std::nullopt);
}

TEST(AutoMatchStyle, AnUnreadableStylesFileIsKeptAsideAndTheBuiltInStylesMatch) {
  TempDir dir;
  murmurpad::testing::write_file(styles_file_path(dir.path()), "{ not json");
  EXPECT_EQ(auto_match_style(dir.path(), showing(front_window("Slack")), "x"), "work_formal");
  // Exactly one copy with the original content must remain, so that the user's damaged file is not
  // lost.
  EXPECT_EQ(murmurpad::testing::copies_kept_aside(styles_file_path(dir.path()), "{ not json"), 1);
}

TEST(BuiltinSceneOfWindow, TheBuiltInRulesInTypeOrder) {
  struct Case {
    FrontWindow window;
    std::optional<SceneType> expected;
  };
  // Gimp matches no rule and yields nothing; this function has no fall-back to Other, unlike the
  // style matching above.
  const std::vector<Case> cases{
      {front_window("Slack"), SceneType::Work},
      {front_window("Linear"), SceneType::Personal},
      {front_window("Xcode"), SceneType::Coding},
      {front_window("Firefox", "Gmail - Inbox"), SceneType::Email},
      {front_window("Gimp"), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(builtin_scene_of_window(c.window), c.expected) << c.window.app_name;
  }
}

}  // namespace
}  // namespace murmurpad::styles
