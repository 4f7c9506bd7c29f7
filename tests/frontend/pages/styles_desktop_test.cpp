// Application icons in the real application on a private desktop: the HOME's desktop entries are
// listed with their icons, the page shows an icon through the icon scheme (a pixel of it on the
// screen has the icon's colour), and the scheme refuses every file outside app_icons/. Then the
// styles view of the main page, reached through the sidebar.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "page_script_line.hpp"
#include "styles/app_fixture.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/temp_home.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr unsigned kIconRgb = 0xE0'20'20;

// The fixture points PATH at its own programs; the desktop needs the system's (Xvfb, openbox).
const std::string kSystemPath = std::getenv("PATH") == nullptr ? "/usr/bin:/bin" : std::getenv("PATH");

// Share of a PNG's pixels within a small distance of `rgb`.
double share_of_colour(const fs::path& png, unsigned rgb) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (pixbuf == nullptr) return 0;
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  long matching = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      const int want[3] = {int(rgb >> 16) & 0xFF, int(rgb >> 8) & 0xFF, int(rgb) & 0xFF};
      if (std::abs(p[0] - want[0]) <= 8 && std::abs(p[1] - want[1]) <= 8 && std::abs(p[2] - want[2]) <= 8)
        ++matching;
    }
  }
  g_object_unref(pixbuf);
  return double(matching) / double(width * height);
}

class StylesDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    apps.add_entry(apps.user_apps(), "org.example.RedNotes", "Red Notes", "Icon=red-notes\n");
    apps.add_png_icon("red-notes", kIconRgb);
    for (int i = 0; i < 5; ++i) {
      apps.add_entry(apps.system_apps(), "org.example.Tool" + std::to_string(i), "Tool " + std::to_string(i));
    }
    // Files beside the icon directory that a page must never read.
    testing::write_file(apps.data_dir() / "api_keys.json", "{\"groq\":\"gsk_secret\"}");
    testing::write_file(apps.data_dir() / "secret.png", "not an icon");
  }

  json script(testing::AppProcess& app, const std::string& expression) {
    return testing::run_page_script(app, ++requests_, "main", expression);
  }

  json call(testing::AppProcess& app, const std::string& command, const json& args) {
    return script(app, "window.__murmurpadProbe.call(" + json(command).dump() + ", " + args.dump() + ")");
  }

  void wait_until_ready(testing::AppProcess& app) {
    ASSERT_TRUE(testing::eventually(
        [&] { return script(app, "!!document.querySelector('[data-page=main]')") == json{{"ok", true}}; }, 40s,
        100ms))
        << app.output();
  }

  // Loads `url` as an image in the page: its natural size, or "refused".
  json load_image(testing::AppProcess& app, const std::string& url) {
    return script(app,
                  "new Promise((resolve) => { const image = new Image();"
                  " image.onload = () => resolve([image.naturalWidth, image.naturalHeight]);"
                  " image.onerror = () => resolve('refused'); image.src = " +
                      json(url).dump() + "; })");
  }

  styles::testing_fixture::AppFixture apps;
  testing::ScopedEnv system_path{"PATH", kSystemPath};
  testing::DesktopSession& desktop = testing::shared_desktop();
  testing::TempDir scratch;

 private:
  int requests_ = 0;
};

TEST_F(StylesDesktop, InstalledApplicationIconsReachThePageAndNothingElseOfTheDataDirectoryDoes) {
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);

  const json scanned = call(app, "scan_installed_apps", json::object());
  ASSERT_EQ(scanned["ok"]["status"], "ok") << scanned;
  bool listed = false;
  for (const json& entry : scanned["ok"]["data"]) listed |= entry.value("name", "") == "Red Notes";
  ASSERT_TRUE(listed) << scanned;

  const json icon = call(app, "get_app_icon", {{"bundleId", "org.example.RedNotes"}});
  ASSERT_EQ(icon["ok"]["status"], "ok") << icon;
  const std::string relative = icon["ok"]["data"].get<std::string>();
  ASSERT_TRUE(fs::exists(apps.data_dir() / relative)) << relative;

  const std::string scheme = "murmurpad-icon://localhost";
  const std::string data = fs::canonical(apps.data_dir()).string();
  EXPECT_EQ(load_image(app, scheme + data + "/" + relative), json({{"ok", {64, 64}}})) << app.output();
  for (const std::string& outside :
       {data + "/api_keys.json", data + "/secret.png", data + "/app_icons/../secret.png",
        data + "/app_icons/%2E%2E/secret.png", std::string("/etc/passwd"), data + "/app_icons/missing.png"}) {
    EXPECT_EQ(load_image(app, scheme + outside), json({{"ok", "refused"}})) << outside;
  }

  // The icon drawn large over the page: the screen shows its colour.
  ASSERT_EQ(call(app, "show_main_window", json::object())["ok"]["status"], "ok") << app.output();
  script(app,
         "new Promise((resolve) => { const image = document.createElement('img');"
         " image.style.cssText = 'position:fixed;inset:0;width:100vw;height:100vh;z-index:99999';"
         " image.onload = () => requestAnimationFrame(() => resolve(true)); image.src = " +
             json(scheme + data + "/" + relative).dump() + "; document.body.append(image); })");
  const fs::path png = scratch.path() / "icon.png";
  double share = 0;
  testing::eventually(
      [&] {
        share = desktop.screenshot(png) ? share_of_colour(png, kIconRgb) : 0;
        return share > 0.1;
      },
      15s, 200ms);
  EXPECT_GT(share, 0.1) << "the icon's colour covers too little of the screen";

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// The styles view as the main page shows it: five tabs, the coding type at its limit of four
// styles offers no "Add Style", built-in styles have no delete button, and the header's picker
// lists the HOME's applications with a search that filters after 500 ms.
TEST_F(StylesDesktop, TheStylesViewShowsTheTypesTheirStylesAndThePicker) {
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  ASSERT_EQ(script(app, "!!document.querySelector('[data-nav=styles]')"), json({{"ok", true}})) << app.output();
  script(app, "(document.querySelector('[data-nav=styles]').click(), true)");
  ASSERT_TRUE(testing::eventually(
      [&] { return script(app, "document.querySelectorAll('[data-style-tab]').length") == json{{"ok", 5}}; }, 20s,
      100ms))
      << app.output();

  script(app, "(document.querySelector('[data-style-tab=coding]').click(), true)");
  const json coding = call(app, "get_styles_by_type", {{"typeId", "coding"}});
  ASSERT_EQ(coding["ok"]["status"], "ok") << coding;
  // The coding type is filled up to its limit of four with styles of the user's.
  const std::size_t builtins = coding["ok"]["data"].size();
  ASSERT_LT(builtins, 4u) << coding;
  json mine = json::array();
  for (std::size_t i = builtins; i < 4; ++i) {
    mine.push_back("coding_mine_" + std::to_string(i));
    json extra = {{"id", "coding_mine_" + std::to_string(i)}, {"type_id", "coding"}, {"name", "Mine"},
                  {"color", "#6366f1"}, {"tagline", ""}, {"example_text", ""}, {"order", 900 + i}, {"is_builtin", false},
                  {"ai_polishing", {{"enabled", true}, {"provider", "groq"}, {"prompt", ""}, {"context_rounds", 3},
                                     {"min_words", 1}, {"similarity_threshold", 0.25}, {"check_similarity", false}}},
                  {"text_processing", {{"enabled", true}, {"punctuation_master", true}, {"cjk_latin_spacing", true},
                                       {"filler_words_filter", true}}},
                  {"match_rules", json::array()}};
    const json saved = call(app, "save_style", {{"style", extra}});
    ASSERT_EQ(saved["ok"]["status"], "ok") << saved;
  }
  {
    // Leaving the view and coming back loads the styles again.
    script(app, "(document.querySelector('[data-nav=home]').click(), true)");
    ASSERT_TRUE(testing::eventually(
        [&] { return script(app, "!document.querySelector('[data-view=styles]')") == json{{"ok", true}}; }, 10s, 100ms));
    script(app, "(document.querySelector('[data-nav=styles]').click(), true)");
    ASSERT_TRUE(testing::eventually(
        [&] { return script(app, "!!document.querySelector('[data-style-tab=coding]')") == json{{"ok", true}}; }, 10s,
        100ms));
    script(app, "(document.querySelector('[data-style-tab=coding]').click(), true)");
  }
  ASSERT_TRUE(testing::eventually(
      [&] { return script(app, "document.querySelectorAll('[data-style-card]').length") == json{{"ok", 4}}; }, 20s,
      100ms))
      << script(app, "[...document.querySelectorAll('[data-style-card]')].map((c) => c.dataset.styleCard)");
  EXPECT_EQ(script(app, "document.querySelectorAll('[data-add-style]').length"), json({{"ok", 0}}));
  EXPECT_EQ(script(app,
                   "[...document.querySelectorAll('[data-style-delete]')].map((b) => "
                   "b.closest('[data-style-card]').dataset.styleCard)"),
            json({{"ok", mine}}));

  // The picker lists the HOME's applications; one letter filters only after the pause.
  script(app, "(document.querySelector('[data-type-header=coding]').click(), true)");
  ASSERT_TRUE(testing::eventually(
      [&] { return script(app, "document.querySelectorAll('[data-installed-app]').length") == json{{"ok", 6}}; },
      20s, 100ms))
      << app.output();
  script(app,
         "(() => { const input = document.querySelector('[data-app-search]'); input.value = 'd';"
         " input.dispatchEvent(new Event('input', { bubbles: true })); return true; })()");
  EXPECT_EQ(script(app, "document.querySelectorAll('[data-installed-app]').length"), json({{"ok", 6}}));
  EXPECT_TRUE(testing::eventually(
      [&] { return script(app, "document.querySelectorAll('[data-installed-app]').length") == json{{"ok", 1}}; },
      5s, 50ms));
  EXPECT_EQ(script(app, "document.querySelector('[data-installed-app] img')?.naturalWidth ?? 0"), json({{"ok", 64}}));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

}  // namespace
}  // namespace murmurpad
