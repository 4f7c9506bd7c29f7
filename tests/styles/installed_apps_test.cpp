/*
 * Plants desktop entries and stored lists on disk, then checks what the application functions make
 * of them. The listing, lookup and preset tests create an AppFixture first, because the functions
 * they call take no folder and read the entries placed there. Matching builds on the listing, so
 * an entry left out of lists can't satisfy a preset either. The tests of discovered apps pass an
 * explicit file inside a TempDir, and state moves between their calls through that file alone.
 */
#include "styles/installed_apps.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app_fixture.hpp"
#include "log/log.hpp"
#include "styles/discovered_apps.hpp"

namespace murmurpad::styles {
namespace {

namespace fs = std::filesystem;
using testing_fixture::AppFixture;

// Keeps the order of the input, so a comparison with the result checks sorting as well as content.
std::vector<std::string> names_of(const std::vector<InstalledApp>& apps) {
  std::vector<std::string> names;
  for (const InstalledApp& app : apps) names.push_back(app.name);
  return names;
}

// Sorting ignores ASCII case: "Slack" stands between "nameless" and "User Copy", where plain byte
// order would put the capital S first. "Äpp" comes after "zed", so its first letter is not sorted
// as a kind of A.
TEST(InstalledApps, ListingFollowsTheDesktopEntries) {
  AppFixture f;
  f.add_entry(f.system_apps(), "org.example.zed", "zed");
  f.add_entry(f.system_apps(), "org.example.Slack", "Slack");
  f.add_entry(f.system_apps(), "org.example.slack2", "slack beta");
  f.add_entry(f.system_apps(), "org.example.hidden", "Hidden", "Hidden=true\n");
  f.add_entry(f.system_apps(), "org.example.helper", "Helper", "NoDisplay=true\n");
  f.add_entry(f.system_apps(), "org.example.shadowed", "System Copy");
  // The same id in both folders gives one application, and the user's entry wins over the
  // system's.
  f.add_entry(f.user_apps(), "org.example.shadowed", "User Copy");
  // With an empty name the entry is still listed, under its id.
  f.add_entry(f.system_apps(), "nameless", "");
  const fs::path picked = f.add_entry(f.user_apps(), "org.example.Äpp", "Äpp");

  auto listed = list_installed_apps();
  ASSERT_TRUE(listed);
  EXPECT_EQ(names_of(*listed), (std::vector<std::string>{"nameless", "Slack", "slack beta",
                                                         "User Copy", "zed", "Äpp"}));
  const auto user_copy = std::find_if(listed->begin(), listed->end(),
                                      [](const InstalledApp& a) { return a.name == "User Copy"; });
  EXPECT_EQ(user_copy->bundle_id, "org.example.shadowed");
  EXPECT_EQ(user_copy->path, (f.user_apps() / "org.example.shadowed.desktop").string());

  // Found by name or id, entries kept out of lists included; never the hidden one.
  EXPECT_EQ(find_app_by_name("HELPER")->bundle_id, "org.example.helper");
  EXPECT_EQ(find_app_by_name("org.example.zed")->name, "zed");
  // Lookup ignores case, as "HELPER" shows, so this would find "Hidden" if entries marked
  // Hidden=true were not left out.
  EXPECT_EQ(find_app_by_name("hidden"), std::nullopt);
  EXPECT_EQ(find_app_by_name("nothing"), std::nullopt);

  EXPECT_EQ(read_app_bundle(picked), (InstalledApp{"Äpp", "org.example.Äpp", picked.string()}));
  // Content that is no desktop entry and a path that does not exist both give an empty optional.
  testing::write_file(f.home() / "broken.desktop", "not an entry");
  EXPECT_EQ(read_app_bundle(f.home() / "broken.desktop"), std::nullopt);
  EXPECT_EQ(read_app_bundle(f.home() / "missing.desktop"), std::nullopt);
}

// Eight entries are planted and seven can be matched, since the NoDisplay one stays out of the
// listing. "App Remover" is scanned with the others but appears in none of the expected results.
TEST(InstalledApps, PresetMatching) {
  AppFixture f;
  f.add_entry(f.system_apps(), "com.apple.dt.Xcode", "Xcode");
  f.add_entry(f.system_apps(), "org.example.slack", "Slack");
  f.add_entry(f.system_apps(), "org.example.zoom-cleaner", "Zoom Uninstaller");
  f.add_entry(f.system_apps(), "org.example.tg", "Telegram Desktop");
  f.add_entry(f.system_apps(), "org.example.code", "VS Code Insiders");
  f.add_entry(f.system_apps(), "org.example.remover", "App Remover");
  f.add_entry(f.system_apps(), "org.example.helper", "Signal", "NoDisplay=true\n");
  f.add_entry(f.system_apps(), "org.example.teams", "Microsoft Teams");

  // "Code" reaches Xcode only when nothing sorted before it contains "code": here "VS Code
  // Insiders" is taken by the first preset, so Xcode is the next one containing "code".
  auto coding = match_installed_presets(preset_code_apps());
  // Stops the test before the indexing below if fewer than two applications matched.
  ASSERT_GE(coding.size(), 2u);
  EXPECT_EQ(coding[0], (AppInfo{"org.example.code", "VS Code Insiders", "org.example.code",
                                std::nullopt, true}));
  EXPECT_EQ(coding[1].id, "com.apple.dt.Xcode");
  // "Visual Studio" (alias "VS") would reach the same editor again: one application, one entry.
  EXPECT_EQ(coding.size(), 2u);

  // The uninstaller and the unlisted Signal are never accepted; Twitter's alias "X" is a part
  // of "Xcode".
  auto chat = match_installed_presets(preset_chat_apps());
  ASSERT_EQ(chat.size(), 2u);
  EXPECT_EQ(chat[0].name, "Telegram Desktop");
  EXPECT_EQ(chat[1].name, "Xcode");

  // In the work list "Visual Studio Code" finds the editor through its alias; the same
  // application also stands under coding.
  log::ScopedCapture capture;
  // The capture has to exist before this call, or the log line checked further down would be
  // missed.
  auto all = match_all_installed_presets();
  // Every scene type has a key even when nothing matched. The size is checked before any indexing,
  // because operator[] on a standard map would add a missing key and hide the gap.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_TRUE(all[SceneType::Other].empty());
  EXPECT_TRUE(all[SceneType::Email].empty());
  ASSERT_EQ(all[SceneType::Work].size(), 3u) << "Zoom is only an uninstaller here";
  // Matches do not come in the listing's alphabetical order, which would put "Microsoft Teams"
  // before "Slack".
  EXPECT_EQ(all[SceneType::Work][0].name, "Slack");
  EXPECT_EQ(all[SceneType::Work][1].name, "Microsoft Teams");
  EXPECT_EQ(all[SceneType::Work][2], coding[0]);
  EXPECT_EQ(all[SceneType::Coding], coding);
  EXPECT_EQ(all[SceneType::Personal], chat);
  EXPECT_TRUE(
      capture.contains(log::Level::info, "Scanned 7 installed apps for all preset matching"));

  // Matching one preset list alone must give the same records in the same order as matching all
  // lists together.
  auto work = match_installed_presets(preset_work_apps());
  EXPECT_EQ(work, all[SceneType::Work]);
}

// Without any entry the five keys remain, each with an empty list.
TEST(InstalledApps, NoApplicationsMatchNothing) {
  AppFixture f;
  log::ScopedCapture capture;
  auto all = match_all_installed_presets();
  EXPECT_EQ(all.size(), 5u);
  for (const auto& [type, apps] : all) EXPECT_TRUE(apps.empty());
  EXPECT_TRUE(
      capture.contains(log::Level::info, "Scanned 0 installed apps for all preset matching"));
}

TEST(DiscoveredApps, FileForms) {
  testing::TempDir dir;
  const fs::path file = discovered_apps_path(dir.path());
  // A file that does not exist reads as an empty list, not as an error.
  EXPECT_TRUE(load_discovered_apps(file)->empty());
  EXPECT_TRUE(list_discovered_apps(file)->empty());

  struct Case {
    std::string text;
    std::optional<DiscoveredApp> app;  // the one record of "k", when it loads
    std::string error_part;            // the reason it is no list (kept aside, no longer answered)
  };
  // A record may be an object, whose unknown fields are ignored, or an array of exactly three
  // values in field order. A missing or repeated field, a negative time or a list at the top level
  // makes the whole file unusable.
  const std::vector<Case> cases{
      {"{}", std::nullopt, ""},
      {R"({"k": ["Notes", "/x/Notes", 5]})", DiscoveredApp{"Notes", "/x/Notes", 5}, ""},
      {R"({"k": {"name": "N", "process_path": "/p", "discovered_at": 1, "extra": true}})",
       DiscoveredApp{"N", "/p", 1}, ""},
      {R"({"k": {"name": "N", "process_path": "/p"}})", std::nullopt,
       "JSON error: missing field `discovered_at`"},
      {R"({"k": ["Notes", "/x/Notes"]})", std::nullopt,
       "JSON error: invalid length 2, expected struct DiscoveredApp with 3 elements"},
      {R"({"k": {"name": "N", "process_path": "/p", "discovered_at": -1}})", std::nullopt,
       "JSON error: invalid value: integer `-1`, expected u64"},
      {R"({"k": {"name": "N", "name": "M", "process_path": "/p", "discovered_at": 1}})",
       std::nullopt, "JSON error: duplicate field `name`"},
      {"[]", std::nullopt, "JSON error: invalid type: sequence, expected a map"},
  };
  for (const Case& c : cases) {
    testing::write_file(file, c.text);
    auto loaded = load_discovered_apps(file);
    if (!c.error_part.empty()) {
      // Kept aside with its bytes; the list reads as empty.
      ASSERT_TRUE(loaded) << c.text << ": " << loaded.error().display();
      EXPECT_TRUE(loaded->empty()) << c.text;
      EXPECT_FALSE(fs::exists(file)) << c.text;
      EXPECT_EQ(testing::copies_kept_aside(file, c.text), 1) << c.text;
      // Removes the copy set aside for this case, so that the next one starts without leftovers.
      for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().filename().string().starts_with("discovered_apps.json.invalid-")) {
          fs::remove(entry.path());
        }
      }
      continue;
    }
    ASSERT_TRUE(loaded) << c.text << ": " << loaded.error().display();
    if (c.app) {
      ASSERT_EQ(loaded->size(), 1u);
      // The record is found under the key used in the file, here "k", although its process path
      // differs.
      EXPECT_EQ(loaded->at("k"), *c.app);
    } else {
      EXPECT_TRUE(loaded->empty());
    }
  }
}

// The process path identifies a record. The result is true only when a record was added; a known
// path or a blank one gives false without being an error.
TEST(DiscoveredApps, RegistrationKeepsTheFirstAndLosesNone) {
  testing::TempDir dir;
  const fs::path file = discovered_apps_path(dir.path());
  EXPECT_TRUE(*register_discovered_app(file, "Editor", "/usr/bin/editor", 100));
  EXPECT_FALSE(*register_discovered_app(file, "Renamed", "/usr/bin/editor", 200));
  EXPECT_FALSE(*register_discovered_app(file, "Blank", "  \t", 300));
  // The exact text shows that the second call changed neither the name nor the time 100 of the
  // first.
  EXPECT_EQ(testing::read_file(file),
            "{\n  \"/usr/bin/editor\": {\n    \"name\": \"Editor\",\n    \"process_path\": "
            "\"/usr/bin/editor\",\n    \"discovered_at\": 100\n  }\n}");
  EXPECT_EQ((fs::status(file).permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write);

  // Eight threads register different paths in one file. If two of them read the same old list, the
  // later write would drop the other's record.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      EXPECT_TRUE(*register_discovered_app(file, "App", "/opt/app" + std::to_string(i), 1));
    });
  }
  for (auto& t : threads) t.join();
  auto listed = list_discovered_apps(file);
  ASSERT_TRUE(listed);
  // One editor from before plus eight new paths makes nine.
  EXPECT_EQ(listed->size(), 9u);
  // A discovered app has no desktop entry id, so its path serves as the id.
  for (const InstalledApp& app : *listed) EXPECT_EQ(app.bundle_id, app.path);

  // A damaged list is kept aside with its bytes, and the registration starts a new one.
  testing::write_file(file, "{");
  EXPECT_TRUE(*register_discovered_app(file, "X", "/x", 1));
  EXPECT_EQ(testing::copies_kept_aside(file, "{"), 1);
  auto fresh = list_discovered_apps(file);
  ASSERT_TRUE(fresh);
  ASSERT_EQ(fresh->size(), 1u);
  EXPECT_EQ(fresh->at(0).path, "/x");
}

}  // namespace
}  // namespace murmurpad::styles
