// The application's status item on a private desktop with a StatusNotifierWatcher standing in
// for the panel: its picture file, its menu as a panel reads it over dbusmenu, and the menu's
// Quit.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "frontend/window_icon.hpp"
#include "status_notifier_watcher.hpp"
#include "support/app_process.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/temp_home.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The top level of a layout: visible items' labels ("label|off" when disabled), "-" for
// separators.
std::vector<std::string> top_level(const testing::MenuNode& root) {
  std::vector<std::string> lines;
  for (const testing::MenuNode& node : root.children) {
    if (!node.visible) continue;
    if (node.type == "separator") {
      lines.push_back("-");
    } else {
      lines.push_back(node.label + (node.enabled ? "" : "|off"));
    }
  }
  return lines;
}

class TrayDesktop : public ::testing::Test {
 protected:
  testing::TempHome home;
  testing::DesktopSession desktop;
  testing::TempDir scratch;
  testing::ScopedEnv no_compositing{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"};
  testing::StatusNotifierWatcher panel;

  std::vector<std::string> menu() {
    std::optional<testing::MenuNode> root = panel.layout();
    return root ? top_level(*root) : std::vector<std::string>{};
  }
};

TEST_F(TrayDesktop, TheIdleItemShowsTheApplicationIconAndTheIdleMenu) {
  testing::AppProcess app(MURMURPAD_APP_TEST_HOST, {}, scratch.path() / "app.out");
  ASSERT_TRUE(panel.wait_for_item(30s)) << app.output();
  const std::vector<std::string> idle = {"Home",
                                         "-",
                                         "Check for Updates",
                                         "-",
                                         "Paste Last Result|off",
                                         "-",
                                         "Re-transcribe (Correction)|off",
                                         "-",
                                         "Shortcuts",
                                         "Google Translate (Off)",
                                         "Model Provider (Groq)",
                                         "-",
                                         "Support / Feedback",
                                         "Join Discord",
                                         "Quit"};
  EXPECT_TRUE(testing::eventually([&] { return menu() == idle; }, 20s, 50ms)) << app.output();
  EXPECT_EQ(panel.string_property("Title"), "Murmurpad");

  // The picture a panel loads: IconName inside IconThemePath, the idle application icon.
  std::optional<std::string> dir = panel.string_property("IconThemePath");
  std::optional<std::string> name = panel.string_property("IconName");
  ASSERT_TRUE(dir && name);
  const fs::path png = fs::path(*dir) / (*name + ".png");
  EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  ASSERT_NE(pixbuf, nullptr) << png;
  const frontend::WindowIcon icon = frontend::default_window_icon();
  ASSERT_EQ(gdk_pixbuf_get_width(pixbuf), 32);
  ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 4);
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < 32; ++y) {
    ASSERT_EQ(
        std::vector<std::uint8_t>(pixels + y * stride, pixels + y * stride + 128),
        std::vector<std::uint8_t>(icon.rgba.begin() + y * 128, icon.rgba.begin() + y * 128 + 128))
        << "row " << y;
  }
  g_object_unref(pixbuf);

  // The middle click while nothing records does nothing; an unknown item neither.
  EXPECT_TRUE(panel.secondary_activate());
  (void)panel.click_id(99999);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(app.wait(0ms), -1) << "the application must still run";
  EXPECT_EQ(menu(), idle);
}

TEST_F(TrayDesktop, QuitFromTheMenuEndsTheApplicationWithStatusZero) {
  testing::AppProcess app(MURMURPAD_APP_TEST_HOST, {}, scratch.path() / "app.out");
  ASSERT_TRUE(panel.wait_for_item(30s)) << app.output();
  ASSERT_TRUE(testing::eventually([&] { return menu().size() > 8; }, 20s, 50ms));
  ASSERT_TRUE(panel.click("Quit"));
  EXPECT_EQ(app.wait(30s), 0) << app.output();
}

// The menu's choices go through the configuration's own saves: the provider switch (its file and
// its "provider-changed" event), the translation target (its file and the rebuilt menu) and the
// page's update check (the main window is brought forward and told).
TEST_F(TrayDesktop, MenuChoicesSaveThroughTheConfigurationAndReachThePage) {
  testing::write_file(home.data_dir() / "mistral_api_key.txt", "mistral-test-key");
  testing::AppProcess app(MURMURPAD_APP_TEST_HOST, {}, scratch.path() / "app.out");
  ASSERT_TRUE(panel.wait_for_item(30s)) << app.output();
  ASSERT_TRUE(testing::eventually([&] { return menu().size() > 8; }, 20s, 50ms));
  auto has = [&](const std::string& label) {
    const std::vector<std::string> lines = menu();
    return std::find(lines.begin(), lines.end(), label) != lines.end();
  };

  ASSERT_TRUE(panel.click("Check for Updates"));
  EXPECT_TRUE(testing::eventually(
      [&] { return app.output().find("event trigger-update-check null") != std::string::npos; },
      10s, 50ms))
      << app.output();

  ASSERT_TRUE(panel.click("English"));
  EXPECT_TRUE(testing::eventually([&] { return has("Google Translate (English)"); }, 10s, 50ms))
      << app.output();
  EXPECT_EQ(testing::read_file(home.data_dir() / "voice_translation_target_language.txt"), "en");

  // "Mistral" stands in the re-transcription menu too: the provider menu's own item.
  std::optional<testing::MenuNode> root = panel.layout();
  ASSERT_TRUE(root);
  const testing::MenuNode* mistral = nullptr;
  for (const testing::MenuNode& node : root->children) {
    if (node.label != "Model Provider (Groq)") continue;
    for (const testing::MenuNode& choice : node.children) {
      if (choice.label == "Mistral") mistral = &choice;
    }
  }
  ASSERT_NE(mistral, nullptr) << app.output();
  ASSERT_TRUE(mistral->enabled) << "a provider with a key can be chosen";
  ASSERT_TRUE(panel.click_id(mistral->id));
  EXPECT_TRUE(testing::eventually([&] { return has("Model Provider (Mistral)"); }, 10s, 50ms))
      << app.output();
  EXPECT_EQ(testing::read_file(home.data_dir() / "api_provider.txt"), "mistral");
  EXPECT_NE(app.output().find("event provider-changed {\"provider\":\"mistral\""),
            std::string::npos)
      << app.output();
}

}  // namespace
}  // namespace murmurpad
