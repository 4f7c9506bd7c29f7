// The application and icon commands through the headless back end, over desktop entries and an
// icon theme of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "command_session.hpp"
#include "support/headless_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::styles {
namespace {

using murmurpad::testing::headless_request;
using murmurpad::testing::read_file;
using murmurpad::testing::write_file;
using testing_fixture::AppFixture;
using testing_fixture::Batch;
using testing_fixture::mode_of;
using testing_fixture::ok_text;
using testing_fixture::read_png;
using testing_fixture::run_batch;
using testing_fixture::run_one;
namespace fs = std::filesystem;

// Each test lays out desktop entries, icons or a record file through `apps`, sends commands to the
// back end, and then compares the answers, the log lines and the files left in the data directory.
class AppCommands : public ::testing::Test {
 protected:
  fs::path icons() const { return apps.data_dir() / "app_icons"; }
  fs::path discovered_file() const { return apps.data_dir() / "discovered_apps.json"; }
  std::size_t icon_files() const {
    std::size_t count = 0;
    // With the error code, a directory that does not exist gives an empty range instead of an
    // exception, so a missing cache counts as 0 files.
    std::error_code error;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(icons(), error)) ++count;
    return count;
  }

  nlohmann::json get_discovered() const { return run_one("get_discovered_apps").ok(1); }

  AppFixture apps;
};

TEST_F(AppCommands, NoPresetInstalled) {
  // One entry that no preset matches: it shows up in the scan count of 1 further down, while every
  // preset list stays empty.
  apps.add_entry(apps.system_apps(), "org.example.calc", "Calculator");
  const Batch batch = run_batch({
      headless_request(1, "init_app_icons"),
      headless_request(2, "get_preset_app_names", {{"typeId", "other"}}),
      headless_request(3, "get_apps_with_icons", {{"typeId", "other"}}),
      headless_request(4, "get_all_preset_app_names"),
      headless_request(5, "get_preset_app_names", {{"typeId", "chat"}}),
  });
  // Compared as text, not as parsed JSON, so the order of the keys is fixed too. The total stays
  // 142 whatever is installed: PresetsFoundWithTheirIcons gets the same number with two
  // applications present.
  EXPECT_EQ(ok_text(batch, 1), R"({"loading":false,"loaded_count":0,"total_count":142})");
  EXPECT_EQ(batch.ok(2), nlohmann::json::array());
  EXPECT_EQ(batch.ok(3), nlohmann::json::array());
  EXPECT_TRUE(fs::is_directory(icons()));
  EXPECT_EQ(batch.log_count("Found 0 preset apps for type Other"), 1u);
  EXPECT_EQ(batch.log_count("Returning 0 apps with icons for type Other"), 1u);
  EXPECT_EQ(batch.ok(4), nlohmann::json({{"personal", nlohmann::json::array()},
                                         {"work", nlohmann::json::array()},
                                         {"coding", nlohmann::json::array()},
                                         {"email", nlohmann::json::array()},
                                         {"other", nlohmann::json::array()}}));
  EXPECT_EQ(batch.log_count("Scanned 1 installed apps for all preset matching"), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // wording after the colon is left open. "chat" is not an accepted type, and the call ends in an
  // error, not an empty list.
  EXPECT_EQ(batch.err(5).rfind("invalid args `typeId` for command `get_preset_app_names`: ", 0),
            0u);
}

TEST_F(AppCommands, PresetsFoundWithTheirIcons) {
  apps.add_png_icon("nvim-icon", 0x00FF00);
  // Found by the preset "Neovim" (its name) and by "Vim" (its id).
  apps.add_entry(apps.system_apps(), "vim", "Neovim", "Icon=nvim-icon\n");
  apps.add_entry(apps.user_apps(), "org.example.term", "Terminal");  // no icon
  const Batch batch = run_batch({
      headless_request(1, "get_apps_with_icons", {{"typeId", "coding"}}),
      headless_request(2, "get_preset_app_names", {{"typeId", "coding"}}),
  });
  const nlohmann::json with_icons = batch.ok(1);
  const nlohmann::json neovim = {{"id", "vim"},
                                 {"name", "Neovim"},
                                 {"bundle_id", "vim"},
                                 {"icon_path", "app_icons/vim.png"},
                                 {"is_installed", true}};
  // Two applications give three rows, because the list with icons holds one row per matching
  // preset: vim for "Neovim", vim again for "Vim", then the terminal. A failed icon leaves its row
  // in place with a null path.
  ASSERT_EQ(with_icons.size(), 3u) << with_icons.dump();
  EXPECT_EQ(with_icons[0], neovim);
  EXPECT_EQ(with_icons[1], neovim);
  EXPECT_EQ(with_icons[2]["id"], "org.example.term");
  EXPECT_EQ(with_icons[2]["icon_path"], nullptr);
  EXPECT_EQ(batch.log_count("Failed to extract icon for org.example.term: Icon extraction failed"),
            1u);
  EXPECT_EQ(batch.log_count(
                "Adding app: Neovim (bundle: vim) with icon_path: Some(\"app_icons/vim.png\")"),
            2u);
  EXPECT_EQ(batch.log_count("Adding app: Terminal (bundle: org.example.term) with icon_path: None"),
            1u);
  const auto png = read_png(icons() / "vim.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 64);
  EXPECT_EQ(png->height, 64);
  EXPECT_EQ(png->centre_rgb, 0x00FF00u);

  const nlohmann::json names = batch.ok(2);
  // The list of names holds vim once although two presets match it, so it has 2 rows where the
  // list with icons has 3. Its icon path is null even though vim.png may already be in the cache.
  ASSERT_EQ(names.size(), 2u) << names.dump();
  EXPECT_EQ(names[0]["id"], "vim");
  EXPECT_EQ(names[0]["icon_path"], nullptr);
  EXPECT_EQ(names[1]["id"], "org.example.term");
  EXPECT_EQ(batch.log_count("Returning 2 preset apps (without icons) for type Coding"), 1u);

  // The second time the icon is taken from the cache: the converter would give the new colour.
  // The entry without an icon fails again and is not counted.
  apps.add_png_icon("nvim-icon", 0x0000FF);
  const Batch again = run_one("init_app_icons");
  // The 2 counts vim once for each of its two presets, not the icon files: vim.png is the one icon
  // these two applications can give.
  EXPECT_EQ(ok_text(again, 1), R"({"loading":false,"loaded_count":2,"total_count":142})");
  EXPECT_EQ(read_png(icons() / "vim.png")->centre_rgb, 0x00FF00u);
}

TEST_F(AppCommands, IconsByIdentifier) {
  apps.add_png_icon("red-icon", 0xFF0000);
  apps.add_entry(apps.system_apps(), "org.example.red", "Red", "Icon=red-icon\n");
  // Cached icons are answered as they are, whatever their identifier names.
  write_file(icons() / "com.example_app_x.png", "not converted");
  const Batch batch = run_batch({
      headless_request(1, "get_app_icon", {{"bundleId", "org.example.red"}}),
      headless_request(2, "get_app_icon", {{"bundleId", "com.example/app:x"}}),
      headless_request(3, "get_app_icon", {{"bundleId", "com.example:app/x"}}),
      headless_request(4, "get_app_icon", {{"bundleId", "org.example.unknown"}}),
  });
  EXPECT_EQ(batch.ok(1), "app_icons/org.example.red.png");
  EXPECT_EQ(read_png(icons() / "org.example.red.png")->width, 64);
  // Both '/' and ':' become '_' in the file name, so "com.example/app:x" and "com.example:app/x"
  // share com.example_app_x.png. Distinct identifiers can therefore meet in one cached icon.
  EXPECT_EQ(batch.ok(2), "app_icons/com.example_app_x.png");
  EXPECT_EQ(batch.ok(3), "app_icons/com.example_app_x.png");
  EXPECT_EQ(*read_file(icons() / "com.example_app_x.png"), "not converted");
  // An unknown identifier is answered with null and a log line, not with an error, so a caller has
  // to expect a missing icon in a successful answer.
  EXPECT_EQ(batch.ok(4), nullptr);
  EXPECT_EQ(batch.log_count("Application not found: "), 1u);
  EXPECT_EQ(batch.log_count("Failed to extract icon for org.example.unknown: Application not "
                            "found: org.example.unknown"),
            1u);
  // The converted red icon and the file written above; the failed lookup left nothing behind in
  // the cache.
  EXPECT_EQ(icon_files(), 2u);
}

// Unlike the other icon tests, this one neither runs init_app_icons first nor writes into the icon
// directory, so the request itself has to make the directory before it can store the file.
TEST_F(AppCommands, AFirstIconRequestCreatesTheCache) {
  apps.add_png_icon("red-icon", 0xFF0000);
  apps.add_entry(apps.system_apps(), "org.example.red", "Red", "Icon=red-icon\n");
  EXPECT_EQ(run_one("get_app_icon", {{"bundleId", "org.example.red"}}).ok(1),
            "app_icons/org.example.red.png");
  EXPECT_TRUE(fs::exists(icons() / "org.example.red.png"));
}

TEST_F(AppCommands, AnEntryPickedFromDisk) {
  apps.add_png_icon("red-icon", 0xFF0000);
  const fs::path entry =
      apps.add_entry(apps.system_apps(), "org.example.red", "Red", "Icon=red-icon\n");
  const fs::path capitals = apps.home() / "Red.DESKTOP";
  const fs::path bare = apps.home() / "red";
  // Both copies hold the same bytes as the entry that is accepted, so their content cannot be the
  // reason for the null answers: the ending must be there, and in lower case.
  fs::copy_file(entry, capitals);
  fs::copy_file(entry, bare);
  const fs::path no_id = apps.home() / "broken.desktop";
  write_file(no_id, "[Desktop Entry]\nName=Broken\n");
  const Batch batch = run_batch({
      headless_request(1, "get_app_from_path", {{"path", entry.string() + "/"}}),
      headless_request(2, "get_app_from_path", {{"path", capitals.string()}}),
      headless_request(3, "get_app_from_path", {{"path", bare.string()}}),
      headless_request(4, "get_app_from_path", {{"path", no_id.string()}}),
  });
  EXPECT_EQ(ok_text(batch, 1), R"({"id":"org.example.red","name":"Red","bundle_id":)"
                               R"("org.example.red","icon_path":"app_icons/org.example.red.png",)"
                               R"("is_installed":true})");
  EXPECT_EQ(batch.ok(2), nullptr);
  EXPECT_EQ(batch.ok(3), nullptr);
  EXPECT_EQ(batch.ok(4), nullptr);
  // Picking the entry also put its icon into the cache; no separate icon request was made.
  EXPECT_EQ(read_png(icons() / "org.example.red.png")->centre_rgb, 0xFF0000u);
}

TEST_F(AppCommands, ScanListsTheEntriesByName) {
  // Added in the opposite order to the expected one, and in two different directories, so neither
  // the order of creation nor that of the directories can pass for sorting by name. The NoDisplay
  // entry is left out, which makes 2 rows from 3 files.
  apps.add_entry(apps.system_apps(), "org.example.b", "beta");
  apps.add_entry(apps.user_apps(), "org.example.a", "Alpha");
  apps.add_entry(apps.user_apps(), "org.example.hidden", "Hidden", "NoDisplay=true\n");
  const nlohmann::json scanned = run_one("scan_installed_apps").ok(1);
  ASSERT_EQ(scanned.size(), 2u) << scanned.dump();
  EXPECT_EQ(scanned[0],
            nlohmann::json({{"name", "Alpha"},
                            {"bundle_id", "org.example.a"},
                            {"path", (apps.user_apps() / "org.example.a.desktop").string()}}));
  EXPECT_EQ(scanned[1]["name"], "beta");
}

TEST_F(AppCommands, DiscoveredApplicationsAreRecordedOnce) {
  // A path of blanks is answered with null and must not even create the record file. Reading the
  // list while that file is absent gives an empty array, not an error.
  const Batch blank = run_one("register_discovered_app", {{"appName", "x"}, {"processPath", "  "}});
  EXPECT_EQ(blank.ok(1), nullptr);
  EXPECT_FALSE(fs::exists(discovered_file()));
  EXPECT_EQ(get_discovered(), nlohmann::json::array());

  apps.add_png_icon("tool-icon", 0x00FF00);
  // The colon in the name makes the path exercise both replaced characters. The entry points to
  // this program by TryExec, and that is how the registration gets from a process path to an icon.
  const fs::path program = apps.add_program("my:tool");
  apps.add_entry(apps.system_apps(), "org.example.tool", "Tool",
                 "Icon=tool-icon\nTryExec=" + program.string() + "\n");
  const std::string key = program.string();
  // Rebuilds the icon's file name from the path by the same rule as for identifiers: a program at
  // /opt/my:tool would have the stem _opt_my_tool.
  std::string stem = key;
  for (char& c : stem) {
    if (c == '/' || c == ':') c = '_';
  }
  const Batch first =
      run_one("register_discovered_app", {{"appName", "My Tool"}, {"processPath", key}});
  // The identifier is the process path and the name is the one sent by the caller; of the matching
  // desktop entry, "Tool", just the icon is used.
  const nlohmann::json entry = {{"id", key},
                                {"name", "My Tool"},
                                {"bundle_id", key},
                                {"icon_path", "app_icons/" + stem + ".png"},
                                {"is_installed", true}};
  EXPECT_EQ(first.ok(1), entry);
  EXPECT_EQ(first.log_count("Discovered new app: My Tool (" + key + ")"), 1u);
  EXPECT_EQ(read_png(icons() / (stem + ".png"))->width, 64);
  EXPECT_EQ(mode_of(discovered_file()), 0600u);
  const nlohmann::json stored = nlohmann::json::parse(*read_file(discovered_file()));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[key]["name"], "My Tool");
  EXPECT_EQ(stored[key]["process_path"], key);
  EXPECT_TRUE(stored[key]["discovered_at"].is_number_unsigned());
  const std::string file_before = *read_file(discovered_file());
  // The ordered parser keeps the keys as they stand in the file, so this compares layout alone: an
  // indent of two spaces and no newline at the end.
  EXPECT_EQ(file_before, nlohmann::ordered_json::parse(file_before).dump(2));

  const Batch second =
      run_one("register_discovered_app", {{"appName", "Renamed"}, {"processPath", key}});
  // The answer repeats the new name, but the record keeps the first one: the file stays the same
  // byte for byte, including its time, and the list still says "My Tool".
  nlohmann::json renamed = entry;
  renamed["name"] = "Renamed";
  EXPECT_EQ(second.ok(1), renamed);
  EXPECT_EQ(second.log_count("Discovered new app"), 0u);
  EXPECT_EQ(*read_file(discovered_file()), file_before);
  EXPECT_EQ(get_discovered(), nlohmann::json::array({entry}));

  // Outside every entry: recorded, without an icon.
  const Batch loose =
      run_one("register_discovered_app", {{"appName", "Loose"}, {"processPath", "/opt/loose"}});
  EXPECT_EQ(loose.ok(1)["icon_path"], nullptr);
  EXPECT_EQ(loose.log_count("Failed to extract icon for discovered app Loose: Application not "
                            "found: /opt/loose"),
            1u);
  EXPECT_EQ(nlohmann::json::parse(*read_file(discovered_file())).size(), 2u);
}

TEST_F(AppCommands, TheMergedListSortsByName) {
  const fs::path beta = apps.add_entry(apps.system_apps(), "org.example.b", "beta");
  apps.add_entry(apps.system_apps(), "org.example.same", "Same");
  // Written by hand to cover two forms of a record: an object with named fields, and an array of
  // name, path and time in that order. The third record has the path of beta's own desktop entry.
  write_file(
      discovered_file(),
      nlohmann::json(
          {{"/opt/alpha",
            {{"name", "Alpha"}, {"process_path", "/opt/alpha"}, {"discovered_at", 1}}},
           {"/opt/same", nlohmann::json::array({"same", "/opt/same", 2})},
           {beta.string(),
            {{"name", "Other name"}, {"process_path", beta.string()}, {"discovered_at", 3}}}})
          .dump());
  const nlohmann::json merged = run_one("get_all_available_apps").ok(1);
  std::vector<std::string> names;
  for (const nlohmann::json& app : merged) names.push_back(app["name"]);
  // Five inputs give four rows, since the record with beta's path yields to the scanned entry and
  // "Other name" disappears. Sorting ignores case: by bytes, "Same" would come before "beta". Of
  // the equal names, the scanned "Same" precedes the recorded "same".
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Same", "same"}));
  EXPECT_EQ(merged[3],
            nlohmann::json({{"name", "same"}, {"bundle_id", "/opt/same"}, {"path", "/opt/same"}}));

  // A record without its time: the file is kept aside and the list starts anew.
  const std::string broken_text = R"({"/opt/x": {"name": "x", "process_path": "/opt/x"}})";
  write_file(discovered_file(), broken_text);
  const Batch broken =
      run_one("register_discovered_app", {{"appName", "y"}, {"processPath", "/opt/y"}});
  EXPECT_EQ(broken.ok(1)["name"], "y");
  const nlohmann::json after = run_one("get_discovered_apps").ok(1);
  // One bad record makes the whole file unusable, so "x" is gone from the list and "y" stands
  // alone. The old text survives unchanged in exactly one copy beside the new file.
  ASSERT_EQ(after.size(), 1u) << after;
  EXPECT_EQ(after[0]["name"], "y");
  EXPECT_EQ(murmurpad::testing::copies_kept_aside(discovered_file(), broken_text), 1);
}

TEST_F(AppCommands, ConcurrentRegistrationsLoseNothing) {
  std::vector<nlohmann::json> requests;
  for (int i = 1; i <= 20; ++i) {
    // The paths all differ, so each request must add a record of its own. The records share one
    // JSON object in one file, and overlapping updates that each wrote back what they had read
    // would drop one another's; the count of 20 below would then fall short.
    requests.push_back(headless_request(i, "register_discovered_app",
                                        {{"appName", "app " + std::to_string(i)},
                                         {"processPath", "/opt/app" + std::to_string(i)}}));
  }
  const Batch batch = run_batch(requests);
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(batch.ok(i)["id"], "/opt/app" + std::to_string(i));
  EXPECT_EQ(nlohmann::json::parse(*read_file(discovered_file())).size(), 20u);
  EXPECT_EQ(batch.log_count("Discovered new app: "), 20u);
}

}  // namespace
}  // namespace murmurpad::styles
