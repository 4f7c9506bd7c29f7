/*
 * Feeds hand-built windows to the style matcher and checks both the style id it answers and the
 * one decision it logs. The lower helpers come first: wildcard patterns, then rules that pick a
 * text of the window by field. The matcher cases then go through run, which captures the log
 * around one call and has decision flatten the captured record into a line to compare. Styles and
 * types come from the built-in catalogue, and cases change them by index, so they depend on its
 * order. The desktop category cases also need program and desktop entry files in temporary
 * directories, with the environment pointed at them before the first lookup.
 */
#include "styles/style_matcher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log.hpp"
#include "styles/builtin_styles.hpp"
#include "styles/style_types.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::styles {
namespace {

namespace fs = std::filesystem;

// The catalogue comes without default style ids, and a type without one cannot choose a style.
// Filling them in here gives the matcher usable types with no configuration file involved.
std::vector<StyleType> resolved_types() {
  std::vector<StyleType> types = builtin_types_config();
  for (StyleType& t : types) t.default_style_id = std::string(builtin_default_style_id(t.id));
  return types;
}

FrontWindow window_of(std::string app, std::string title = "",
                      std::optional<std::string> focused = std::nullopt) {
  // The process path keeps its default, so cases built from this alone are decided by names and
  // titles. An absent focused title is nullopt, which is different from an empty window title.
  FrontWindow w;
  w.app_name = std::move(app);
  w.title = std::move(title);
  w.focused_title = std::move(focused);
  return w;
}

// The one INFO decision the matcher logged, as "message | key=value key=value".
std::string decision(const log::ScopedCapture& capture) {
  std::string out;
  for (const log::Record& r : capture.records()) {
    // Records of other targets are skipped, so logging by other code during the call cannot
    // disturb the comparison.
    if (r.target != "murmurpad_speech_styles::matcher") continue;
    EXPECT_EQ(r.level, log::Level::info);
    // The text built below has at least " |" in it, so a non-empty string here means an earlier
    // record of the matcher was already taken, even if its message was empty.
    EXPECT_TRUE(out.empty()) << "more than one decision logged";
    out = r.message + " |";
    for (const log::Field& f : r.fields) out += " " + f.key + "=" + f.value;
  }
  // Empty when the matcher logged nothing, which is what a case without any usable style expects.
  return out;
}

TEST(PatternMatches, Wildcards) {
  struct Case {
    std::string pattern, text;
    bool matches;
  };
  // A pattern must cover the whole text and ignores case, also beyond ASCII as with "ÄB". A
  // question mark takes exactly one character, not one byte: "微" is three bytes in UTF-8. Regular
  // expression signs are plain characters, and a backslash does not escape the star after it. A
  // star does not cross a line break, and a trailing line break counts as text, so "*Mail" fails
  // on "Mail\n".
  const std::vector<Case> cases{
      {"*WeChat*", "wechat", true},     {"Slack", "slack", true},
      {"Slack", "Slack Beta", false},   {"Fig?a", "Figma", true},
      {"Fig?a", "Figa", false},         {"a+b", "a+b", true},
      {"a+b", "aab", false},            {"a.b", "axb", false},
      {"a.b", "a.b", true},             {"*(x)[y]{z}|^$\\*", "(x)[y]{z}|^$\\", true},
      {"?", "微", true},                {"*邮箱*", "QQ邮箱 - 收件箱", true},
      {"*Mail*", "line\nMail", false},  {"*Mail", "Mail\n", false},
      {"Mail*", "Mail\nbox", false},    {"*", "", true},
      {"ÄB", "äb", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pattern_matches(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
  }
}

TEST(RuleMatchesWindow, FieldsSelectTheTexts) {
  // The result is the text that matched, not just a yes, and the matcher logs it as the value.
  // "*mail*" fits both the title and the focused title and gives the title, so the title is tried
  // first. "*i*" fits all three texts and gives the app name, so Any starts there. "Search*" is
  // anchored at its start and can only fit the focused title.
  const FrontWindow w = window_of("Firefox", "Gmail - Inbox", "Search mail");
  EXPECT_EQ(rule_matches_window(MatchField::AppName, "*fox*", w), "Firefox");
  EXPECT_EQ(rule_matches_window(MatchField::AppName, "*Gmail*", w), std::nullopt);
  EXPECT_EQ(rule_matches_window(MatchField::Title, "*fox*", w), std::nullopt);
  EXPECT_EQ(rule_matches_window(MatchField::Title, "*mail*", w), "Gmail - Inbox");
  EXPECT_EQ(rule_matches_window(MatchField::Title, "Search*", w), "Search mail");
  EXPECT_EQ(rule_matches_window(MatchField::Any, "*i*", w), "Firefox");
  EXPECT_EQ(rule_matches_window(MatchField::Any, "Search*", w), "Search mail");
}

// An expected nullopt means that no style is found, and an empty logged text means that the
// matcher must stay silent.
struct MatchCase {
  std::string name;
  FrontWindow window;
  std::optional<std::string> expected;
  std::string logged;
};

void run(const MatchCase& c, const std::vector<Style>& styles, const std::vector<StyleType>& types,
         const TypeApps& apps = {}) {
  // The capture has to exist before the match call below, as decision reads the records it
  // collected.
  log::ScopedCapture capture;
  EXPECT_EQ(match_style_for_app(styles, types, c.window, apps), c.expected) << c.name;
  EXPECT_EQ(decision(capture), c.logged) << c.name;
}

TEST(MatchStyleForApp, DefaultRulesAndFallBacks) {
  const std::vector<Style> styles = builtin_styles();
  const std::vector<StyleType> types = resolved_types();
  // The types are tried in order, and the first one with a fitting rule wins. "Linear" contains
  // "line" when case is ignored, so Personal takes it before Work is reached. In the same way
  // "Xcode" contains "code". The "Inbox search" window has an empty title, so its Title rule can
  // only have matched the focused title.
  const std::vector<MatchCase> cases{
      {"Slack", window_of("Slack"), "work_formal",
       "Matched via type default rule | type_id=Work style_id=work_formal field=AppName "
       "pattern=*Slack* value=Slack"},
      {"Linear is LINE first", window_of("Linear"), "personal_energetic",
       "Matched via type default rule | type_id=Personal style_id=personal_energetic "
       "field=AppName pattern=*LINE* value=Linear"},
      {"Xcode", window_of("Xcode"), "coding",
       "Matched via type default rule | type_id=Coding style_id=coding field=AppName "
       "pattern=*Code* value=Xcode"},
      {"Gmail in a browser", window_of("Firefox", "Gmail - Inbox (3)"), "email_excited",
       "Matched via type default rule | type_id=Email style_id=email_excited field=Title "
       "pattern=*Gmail* value=Gmail - Inbox (3)"},
      {"focused Inbox field", window_of("Firefox", "", "Inbox search"), "email_excited",
       "Matched via type default rule | type_id=Email style_id=email_excited field=Title "
       "pattern=*Inbox* value=Inbox search"},
      {"nothing matches", window_of("Gimp"), "other_casual",
       "Using Other type's default style | style_id=other_casual"},
  };
  for (const MatchCase& c : cases) run(c, styles, types);
}

TEST(MatchStyleForApp, AssociationsWinAndClearedDefaultsArePassedOver) {
  const std::vector<Style> styles = builtin_styles();
  std::vector<StyleType> types = resolved_types();
  TypeApps apps{{SceneType::Work, {"Chrome"}}};
  // An associated name matches anywhere in the app name: "Chrome" is found inside "Google Chrome".
  // The log gives the name as the user stored it, beside the full name of the window.
  run({"association", window_of("Google Chrome"), "work_formal",
       "Matched via user's custom type app association | type_id=Work style_id=work_formal "
       "app_name=Chrome window_app=Google Chrome"},
      styles, types, apps);
  // Wildcards in an associated name act as wildcards.
  run({"wildcard association", window_of("Goo Chrxme"), "work_formal",
       "Matched via user's custom type app association | type_id=Work style_id=work_formal "
       "app_name=Chr?me window_app=Goo Chrxme"},
      styles, types, TypeApps{{SceneType::Work, {"Chr?me"}}});

  // Index 1 is Work. Slack is both associated with Work and covered by its default rules, yet
  // without a default style neither can give an answer, so the search goes on to the default of
  // Other.
  types[1].default_style_id = std::nullopt;
  run({"cleared work", window_of("Slack"), "other_casual",
       "Using Other type's default style | style_id=other_casual"},
      styles, types, TypeApps{{SceneType::Work, {"Slack"}}});

  // Index 4 is Other. From here on neither Work nor Other has a default, which leaves the fallback
  // that looks through the style list itself. With an empty list there is nothing to return or
  // log.
  types[4].default_style_id = std::nullopt;
  run({"empty list", window_of("Gimp"), std::nullopt, ""}, {}, types);
  // The first three built-in styles are all Personal. With no Other style in the list, the
  // fallback takes the first style of any type, under the same log message.
  std::vector<Style> no_other(styles.begin(), styles.begin() + 3);
  run({"no other style", window_of("Gimp"), "personal_formal",
       "Using fallback first Other style | style_id=personal_formal style_name=Formal."},
      no_other, types);
  // With the full list the fallback gives other_formal, the first style of type Other, and not
  // other_casual, which is only that type's usual default.
  run({"first other style", window_of("Gimp"), "other_formal",
       "Using fallback first Other style | style_id=other_formal style_name=Formal."},
      styles, types);
  // An association needs its type in the list to find a default style, so with no types even the
  // Slack entry has no effect.
  run({"no types at all", window_of("Slack"), "other_formal",
       "Using fallback first Other style | style_id=other_formal style_name=Formal."},
      styles, {}, TypeApps{{SceneType::Work, {"Slack"}}});
}

TEST(MatchStyleForApp, StyleRules) {
  std::vector<Style> styles = builtin_styles();
  const std::vector<StyleType> types = resolved_types();
  // A built-in style carrying exactly its type's rule leaves it to the type's default.
  styles[5].match_rules = {{MatchField::AppName, "*Notion*"}};
  // Had the copied rule counted, the answer would be work_excited, the style at index 5 that
  // carries it.
  run({"built-in copy", window_of("Notion"), "work_formal",
       "Matched via type default rule | type_id=Work style_id=work_formal field=AppName "
       "pattern=*Notion* value=Notion"},
      styles, types);
  // The user style has the same Notion rule as its type, but it is not built in, so the rule
  // counts and beats the type default. Its README rule fails first because the window has no
  // title, which shows that a later rule of the same style is still tried.
  Style mine = styles[4];
  mine.id = "work_mine";
  mine.name = "Mine";
  mine.is_builtin = false;
  mine.match_rules = {{MatchField::Title, "*README*"}, {MatchField::AppName, "*Notion*"}};
  styles.insert(styles.begin() + 6, mine);
  run({"user rule", window_of("Notion"), "work_mine",
       "Matched via style-specific rule | style_id=work_mine style_name=Mine field=AppName "
       "pattern=*Notion* value=Notion"},
      styles, types);
  // A built-in style's rule that is not a copy of the type's own does match.
  styles[0].match_rules = {{MatchField::Any, "*Notion*"}};
  // Both this style and work_mine now fit the window. The one nearer the front of the list wins,
  // so the order of the styles decides between style rules.
  run({"own built-in rule", window_of("Notion"), "personal_formal",
       "Matched via style-specific rule | style_id=personal_formal style_name=Formal. field=Any "
       "pattern=*Notion* value=Notion"},
      styles, types);
}

TEST(MatchStyleForApp, DesktopCategories) {
  testing::TempHome home;
  testing::TempDir bin;
  const fs::path apps = home.path() / ".local/share/applications";
  // Points the system-wide data directories at a path that does not exist, so that desktop entries
  // installed on the machine cannot answer instead of those written below.
  testing::ScopedEnv dirs("XDG_DATA_DIRS", (home.path() / "none").string());
  testing::ScopedEnv path("PATH", bin.path().string());
  struct Entry {
    std::string program, categories;
    std::optional<SceneType> type;
  };
  // Office and project management map to Work and messaging to Personal. Development maps to no
  // type, so such a program gets no category match at all.
  const std::vector<Entry> entries{
      {"officer", "Office;", SceneType::Work},
      {"chatter", "Network;InstantMessaging;", SceneType::Personal},
      {"planner", "ProjectManagement;", SceneType::Work},
      {"builder", "Development;IDE;", std::nullopt},
  };
  for (const Entry& e : entries) {
    testing::write_file(bin.path() / e.program, "#!/bin/sh\n");
    fs::permissions(bin.path() / e.program, fs::perms::owner_all);
    testing::write_file(apps / ("com.example." + e.program + ".desktop"),
                        "[Desktop Entry]\nType=Application\nName=" + e.program +
                            "\nExec=" + e.program + " %U\nCategories=" + e.categories + "\n");
  }
  // Matched by its StartupWMClass, not its Exec.
  testing::write_file(bin.path() / "wrapped", "#!/bin/sh\n");
  // The class is "Wrapped" and the program "wrapped", so the comparison has to ignore case.
  testing::write_file(apps / "other.desktop",
                      "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true\n"
                      "StartupWMClass=Wrapped\nCategories=Chat;\n");
  for (const Entry& e : entries) {
    EXPECT_EQ(app_store_category((bin.path() / e.program).string()), e.type) << e.program;
  }
  EXPECT_EQ(app_store_category((bin.path() / "wrapped").string()), SceneType::Personal);
  // Unknown and empty paths give no category instead of an error.
  EXPECT_EQ(app_store_category("/nowhere/at/all"), std::nullopt);
  EXPECT_EQ(app_store_category(""), std::nullopt);

  const std::vector<Style> styles = builtin_styles();
  const std::vector<StyleType> types = resolved_types();
  FrontWindow w = window_of("Officer");
  w.process_path = (bin.path() / "officer").string();
  run({"office", w, "work_formal",
       "Matched via App Store category | type_id=Work style_id=work_formal process_path=" +
           w.process_path},
      styles, types);
  // Only the path changes and the app name stays "Officer". That the default of Other is chosen
  // now shows that the name fits no rule, so the category alone led to Work above.
  w.process_path = (bin.path() / "builder").string();
  run({"development", w, "other_casual", "Using Other type's default style | style_id=other_casual"},
      styles, types);
}

}  // namespace
}  // namespace murmurpad::styles
