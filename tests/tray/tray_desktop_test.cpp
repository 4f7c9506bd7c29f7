// The application's status item on a private desktop with a StatusNotifierWatcher standing in
// for the panel: the picture files it names, its menu as a panel reads it over dbusmenu, the
// middle click, and the menu's Quit.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ui_texts.hpp"
#include "frontend/pages/page_script_line.hpp"
#include "frontend/window_icon.hpp"
#include "os/process.hpp"
#include "status_notifier_watcher.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/http_stand_in.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"
#include "support/test_ca.hpp"
#include "support/xdotool.hpp"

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

std::string lines_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : " | ") + line;
  return text;
}

// The end that both layouts share on an empty HOME: the translation target and provider
// submenus, support, community and quit.
std::vector<std::string> with_choices_and_quit(std::vector<std::string> lines) {
  for (const char* line : {"Google Translate (Off)", "Model Provider (Groq)", "-",
                           "Support / Feedback", "Join Discord", "Quit"}) {
    lines.emplace_back(line);
  }
  return lines;
}

using Pixel = std::array<std::uint8_t, 4>;

// A picture file as a panel loads it: RGBA rows from the top.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  Pixel at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

std::optional<Picture> load_picture(const fs::path& png) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (!pixbuf) return std::nullopt;
  Picture picture;
  picture.width = gdk_pixbuf_get_width(pixbuf);
  picture.height = gdk_pixbuf_get_height(pixbuf);
  if (gdk_pixbuf_get_n_channels(pixbuf) != 4) {
    g_object_unref(pixbuf);
    return std::nullopt;
  }
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < picture.height; ++y) {
    picture.rgba.insert(picture.rgba.end(), pixels + y * stride,
                        pixels + y * stride + picture.width * 4);
  }
  g_object_unref(pixbuf);
  return picture;
}

constexpr Pixel kClear = {0, 0, 0, 0};

class TrayDesktop : public ::testing::Test {
 protected:
  testing::TempHome home;
  testing::DesktopSession desktop;
  testing::TempDir scratch;
  testing::StatusNotifierWatcher panel;

  std::vector<std::string> menu() {
    std::optional<testing::MenuNode> root = panel.layout();
    return root ? top_level(*root) : std::vector<std::string>{};
  }

  // Whether the item's title, its picture's description and its tooltip, read alone and with
  // all the properties as a panel reads them, come to read `text`.
  bool told(const std::string& text) {
    return testing::eventually(
        [&] {
          return panel.string_property("Title") == text &&
                 panel.string_property("IconAccessibleDesc") == text &&
                 panel.tooltip_title() == text && panel.tooltip_title_of_all() == text;
        },
        10s, 50ms);
  }

  std::string told_text() {
    return "title " + panel.string_property("Title").value_or("(none)") + ", description " +
           panel.string_property("IconAccessibleDesc").value_or("(none)") + ", tooltip " +
           panel.tooltip_title().value_or("(none)") + ", tooltip among all " +
           panel.tooltip_title_of_all().value_or("(none)");
  }

  // The picture the item names now: IconName inside IconThemePath.
  std::optional<Picture> named_picture() {
    std::optional<std::string> dir = panel.string_property("IconThemePath");
    std::optional<std::string> name = panel.string_property("IconName");
    if (!dir || !name || name->empty()) return std::nullopt;
    return load_picture(fs::path(*dir) / (*name + ".png"));
  }

  // The first picture named within `bound` that `wanted` accepts; the item changes its picture
  // every 100 ms while it animates, so it is read often.
  std::optional<Picture> wait_for_picture(const std::function<bool(const Picture&)>& wanted,
                                          std::chrono::milliseconds bound) {
    std::optional<Picture> seen;
    testing::eventually(
        [&] {
          std::optional<Picture> picture = named_picture();
          if (!picture || picture->width != 32 || picture->height != 32 || !wanted(*picture)) {
            return false;
          }
          seen = std::move(picture);
          return true;
        },
        bound, 5ms);
    return seen;
  }
};

// The usage services on loopback, as the application reports the tray's actions to them.
struct UsageStandIn {
  testing::TestCa ca;
  testing::HttpStandIn server{ca};
  testing::ScopedEnv ca_file{"MURMURPAD_EXTRA_CA_FILE", ca.ca_file().string()};
  testing::ScopedEnv ga4_url{"MURMURPAD_GA4_BASE_URL", server.base_url()};
  testing::ScopedEnv posthog_url{"MURMURPAD_POSTHOG_BASE_URL", server.base_url()};
  testing::ScopedEnv ga4_id{"MURMURPAD_GA4_MEASUREMENT_ID", "G-TEST123456"};
  testing::ScopedEnv ga4_secret{"MURMURPAD_GA4_API_SECRET", "secret_of_twenty_two_c"};
  testing::ScopedEnv posthog_key{"MURMURPAD_POSTHOG_PROJECT_KEY", "phc_testkey"};

  UsageStandIn() {
    server.on("POST", "/mp/collect", testing::StandInReply::text("", 204));
    server.on("POST", "/capture/", testing::StandInReply::json(R"({"status":1})"));
  }

  // The actions of the GA4 "tray_action" events received so far, each following its PostHog
  // "tray action" twin with the same "action" and "success".
  std::vector<nlohmann::json> tray_actions() const {
    std::vector<nlohmann::json> ga4;
    std::vector<nlohmann::json> posthog;
    for (const testing::RecordedRequest& request : server.requests()) {
      const auto body = nlohmann::json::parse(request.body, nullptr, false);
      if (!body.is_object()) continue;
      if (request.path == "/capture/" && body.value("event", "") == "tray action") {
        posthog.push_back(body["properties"]);
      } else if (request.path == "/mp/collect") {
        for (const nlohmann::json& event : body.value("events", nlohmann::json::array())) {
          if (event.value("name", "") == "tray_action") ga4.push_back(event["params"]);
        }
      }
    }
    std::vector<nlohmann::json> actions;
    for (std::size_t i = 0; i < ga4.size(); ++i) {
      nlohmann::json action = ga4[i];
      for (const char* platform : {"app_version", "platform", "platform_arch", "platform_code"}) {
        action.erase(platform);
      }
      const bool twin = i < posthog.size() && posthog[i]["action"] == ga4[i]["action"] &&
                        posthog[i]["success"] == ga4[i]["success"];
      if (!twin) action["posthog"] = "missing";
      actions.push_back(std::move(action));
    }
    return actions;
  }
};

// A recording through the real application: a microphone on a private sound server, a speech
// service stand-in that holds its answer for a while (so the transcription can be watched), and
// the page's own start command.
class TrayRecordingDesktop : public TrayDesktop {
 protected:
  UsageStandIn usage;
  testing::PulseSession pulse;
  testing::HttpStandIn service;
  testing::ScopedEnv groq_url{"MURMURPAD_GROQ_BASE_URL", service.base_url()};
  testing::TestMicrophone microphone;
  int requests = 0;

  TrayRecordingDesktop() {
    pulse.add_output("speakers", "Desk Speakers");
    pulse.set_default_sink("speakers");
    microphone = pulse.add_microphone("mic1", "Test Mic One");
    pulse.set_default_source("mic1");
    service.on("POST", "/openai/v1/audio/transcriptions", [](const testing::RecordedRequest&) {
      std::this_thread::sleep_for(3s);
      return testing::StandInReply::json(R"({"text":"did the build pass"})");
    });
    service.on("POST", "/openai/v1/chat/completions",
               testing::StandInReply::json(R"({"choices":[{"message":{"role":"assistant",)"
                                           R"("content":"did the build pass"}}]})"));
    testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));
  }

  nlohmann::json page(testing::AppProcess& app, const std::string& expression) {
    return testing::run_page_script(app, ++requests, "main", expression);
  }

  // The page's bridge is up, so its commands reach the back end.
  void wait_for_page(testing::AppProcess& app) {
    ASSERT_TRUE(testing::eventually(
        [&] {
          return page(app, "!!window.__murmurpadProbe") == nlohmann::json{{"ok", true}};
        },
        40s, 100ms))
        << app.output();
  }

  // Starts a recording and plays a short sentence into the microphone while it runs.
  void record_a_sentence(testing::AppProcess& app) {
    page(app, "(window.__murmurpadProbe.call('start_voice_recording', {source: 'test'}), true)");
    ASSERT_TRUE(testing::eventually(
        [&] { return app.output().find("event recording-started") != std::string::npos; }, 15s,
        50ms))
        << app.output();
    testing::Playback playback = pulse.play(
        testing::make_speech(scratch.path(), "did the build pass"), microphone.feed_sink);
    ASSERT_TRUE(playback.wait());
  }

  std::size_t count(testing::AppProcess& app, const std::string& text) {
    const std::string out = app.output();
    std::size_t found = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) {
      ++found;
    }
    return found;
  }
};

TEST_F(TrayDesktop, TheIdleItemShowsTheApplicationIconAndTheIdleMenu) {
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  ASSERT_TRUE(panel.wait_for_item(30s)) << app.output();
  const std::vector<std::string> idle =
      with_choices_and_quit({"Home", "-", "Check for Updates", "-", "Paste Last Result|off", "-",
                             "Re-transcribe (Correction)|off", "-", "Shortcuts"});
  EXPECT_TRUE(testing::eventually([&] { return menu() == idle; }, 20s, 50ms)) << app.output();
  EXPECT_EQ(panel.string_property("Title"), "Murmurpad");

  // The picture a panel loads: IconName inside IconThemePath, the idle application icon.
  std::optional<std::string> dir = panel.string_property("IconThemePath");
  ASSERT_TRUE(dir);
  EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);
  std::optional<Picture> picture = named_picture();
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->width, 32);
  const frontend::WindowIcon icon = frontend::default_window_icon();
  EXPECT_EQ(picture->rgba, icon.rgba);

  // The middle click while nothing records does nothing; an unknown item neither.
  EXPECT_TRUE(panel.secondary_activate());
  (void)panel.click_id(99999);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(app.wait(0ms), -1) << "the application must still run";
  EXPECT_EQ(menu(), idle);
}

// The monochrome setting greys the idle icon; pending achievements add the red badge of radius 7
// at (23, 9), which stays red.
TEST_F(TrayDesktop, AMonochromeIdleIconWithPendingAchievementsIsGreyWithARedBadge) {
  testing::write_file(home.data_dir() / "monochrome_tray_icon.txt", "true");
  // A reading milestone reached and not yet shown to the user.
  testing::write_file(home.data_dir() / "user_stats.json", R"({"total_characters": 182000,
    "total_recordings": 10, "first_use_date": "2026-12-01T00:00:00Z",
    "last_use_date": "2026-12-02T00:00:00Z", "daily_streak": 1, "daily_streak_days": 3,
    "weekly_streak": 1, "average_cpm": 120.4, "total_minutes_saved": 75.0, "daily_usage": [],
    "last_detected_language": "en", "language_stats": {},
    "share_stats": {"total_shares": 0, "daily_shares": 0, "weekly_shares": 0},
    "achievements": {"completed_ids": ["milestone_classic_story"],
                     "pending_notifications": ["milestone_classic_story"]}})");
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  ASSERT_TRUE(panel.wait_for_item(30s)) << app.output();
  constexpr Pixel kBadge = {220, 38, 38, 255};
  std::optional<Picture> badged =
      wait_for_picture([&](const Picture& p) { return p.at(23, 9) == kBadge; }, 30s);
  ASSERT_TRUE(badged) << lines_text(menu()) << "\n" << testing::daily_log_text(home.path());
  auto in_badge = [](int x, int y) { return (x - 23) * (x - 23) + (y - 9) * (y - 9) <= 49; };
  int grey = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const Pixel pixel = badged->at(x, y);
      if (in_badge(x, y)) {
        ASSERT_EQ(pixel, kBadge) << x << "," << y;
      } else if (pixel[3] != 0) {
        ASSERT_TRUE(pixel[0] == pixel[1] && pixel[1] == pixel[2]) << x << "," << y;
        ++grey;
      }
    }
  }
  EXPECT_GT(grey, 100) << "the icon itself is drawn, in grey";
  EXPECT_NE(badged->at(23, 1), kBadge) << "radius 7: (23, 1) lies outside";
  EXPECT_EQ(badged->at(23, 2), kBadge);
  // The menu offers the achievements below Home.
  EXPECT_TRUE(testing::eventually(
      [&] {
        const std::vector<std::string> lines = menu();
        return lines.size() > 3 && lines[1] == "-" && lines[2].starts_with("🏆");
      },
      10s, 50ms))
      << lines_text(menu());
}

// While a recording runs the item names the red dot, at half and at full opacity in turn; while
// the recording is transcribed it names the turning busy figure, whose phase-0 frame has the
// eye at (8, 10) and the nose at (9, 13). The recording menu offers finishing and cancelling;
// finishing from it is reported as a stop.
TEST_F(TrayRecordingDesktop, ThePicturesAndTheMenuFollowTheRecordingAndItsTranscription) {
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  ASSERT_TRUE(panel.wait_for_item(30s)) << app.output();
  wait_for_page(app);
  const int tooltip_changes = panel.tooltip_changes();
  record_a_sentence(app);

  constexpr Pixel kHalfRed = {255, 0, 0, 128};
  constexpr Pixel kRed = {255, 0, 0, 255};
  for (const Pixel& red : {kHalfRed, kRed}) {
    std::optional<Picture> dot =
        wait_for_picture([&](const Picture& p) { return p.at(16, 16) == red; }, 10s);
    ASSERT_TRUE(dot) << "no dot of alpha " << int{red[3]} << "\n" << app.output();
    EXPECT_EQ(dot->at(28, 16), red) << "distance 12 belongs to the dot";
    EXPECT_EQ(dot->at(29, 16), kClear);
    EXPECT_EQ(dot->at(0, 0), kClear);
  }
  const std::vector<std::string> recording = with_choices_and_quit(
      {"Home", "-", "Finish Recording", "Cancel Recording", "-", "Check for Updates", "-"});
  EXPECT_TRUE(testing::eventually([&] { return menu() == recording; }, 10s, 50ms))
      << lines_text(menu());
  // The title and the picture's description say what the application does, for a panel's
  // tooltip and a screen reader.
  EXPECT_TRUE(told("Murmurpad - 🔴 Recording...")) << told_text();
  // A panel that keeps what it read hears that the tooltip changed.
  EXPECT_TRUE(
      testing::eventually([&] { return panel.tooltip_changes() > tooltip_changes; }, 5s, 20ms))
      << app.output();

  ASSERT_TRUE(panel.click("Finish Recording"));
  const nlohmann::json stop = {
      {"action", "toggle_recording"}, {"success", true}, {"state", "stop"}};
  EXPECT_TRUE(testing::eventually(
      [&] {
        const std::vector<nlohmann::json> actions = usage.tray_actions();
        return std::find(actions.begin(), actions.end(), stop) != actions.end();
      },
      15s, 100ms))
      << usage.server.requests().size() << " usage requests";
  std::optional<Picture> busy = wait_for_picture(
      [](const Picture& p) {
        return p.at(8, 10) == Pixel{255, 180, 180, 255};
      },
      15s);
  ASSERT_TRUE(busy) << app.output();
  EXPECT_TRUE(told("Murmurpad - 🤖 Transcribing...")) << told_text();
  EXPECT_EQ(busy->at(9, 13), (Pixel{50, 50, 50, 255}));
  EXPECT_EQ(busy->at(16, 29), kClear) << "outside the disc of radius 12";

  // The transcription ends: the idle icon and the idle menu come back.
  const frontend::WindowIcon icon = frontend::default_window_icon();
  EXPECT_TRUE(wait_for_picture([&](const Picture& p) { return p.rgba == icon.rgba; }, 20s))
      << app.output();
  EXPECT_TRUE(testing::eventually([&] { return menu().size() > recording.size(); }, 10s, 50ms));
  EXPECT_TRUE(told("Murmurpad")) << told_text();
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// The middle click stops a running recording, once; with nothing recording it does nothing. A
// bubble_log without its message is refused by the dispatcher and changes nothing either.
TEST_F(TrayRecordingDesktop, TheMiddleClickStopsARunningRecordingOnce) {
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  ASSERT_TRUE(panel.wait_for_item(30s)) << app.output();
  wait_for_page(app);
  const nlohmann::json refused = page(app,
                                      "window.__murmurpadProbe.call('bubble_log', {}).then((v) => "
                                      "JSON.stringify(v), (e) => 'rejected ' + String(e))");
  ASSERT_TRUE(refused.contains("ok")) << refused.dump();
  const auto envelope = nlohmann::json::parse(refused["ok"].get<std::string>(), nullptr, false);
  ASSERT_TRUE(envelope.is_object()) << refused.dump();
  EXPECT_EQ(envelope.value("status", ""), "error") << refused.dump();
  EXPECT_NE(envelope.dump().find("message"), std::string::npos) << refused.dump();

  record_a_sentence(app);
  ASSERT_TRUE(testing::eventually([&] { return menu().size() == 13; }, 10s, 50ms))
      << lines_text(menu());
  ASSERT_TRUE(panel.secondary_activate());
  ASSERT_TRUE(
      testing::eventually([&] { return count(app, "event recording-stopped") == 1; }, 15s, 50ms))
      << app.output();
  // The transcription goes through, and no second stop follows.
  ASSERT_TRUE(service.wait_for_requests(1, 20s));
  EXPECT_TRUE(testing::eventually([&] { return menu().size() > 13; }, 20s, 50ms));
  ASSERT_TRUE(panel.secondary_activate());
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(count(app, "event recording-stopped"), 1U) << app.output();
  EXPECT_EQ(count(app, "event recording-started"), 1U) << app.output();
  std::size_t uploads = 0;
  for (const testing::RecordedRequest& request : service.requests()) {
    if (request.path == "/openai/v1/audio/transcriptions") ++uploads;
  }
  EXPECT_EQ(uploads, 1U);
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// The menu speaks the stored interface language, Arabic and Hindi too, and its community items
// follow it: Simplified Chinese has the WeChat group only, Traditional Chinese the WeChat group
// and Discord, the others Discord. Its items carry access keys of the language, and Chinese
// texts the English key after them, as those desktops write it.
TEST_F(TrayDesktop, TheMenuAndItsCommunityItemsFollowTheInterfaceLanguage) {
  const struct {
    const char* language;
    const char* home;  // as the label goes out, with its access key
    const char* quit;
    std::vector<const char*> community;
  } cases[] = {
      {"zh-Hans", "主页(_H)", "退出(_Q)", {"tray.menu.wechat_group"}},
      {"zh-Hant", "主頁(_H)", "結束程式(_Q)", {"tray.menu.wechat_group", "tray.menu.discord"}},
      {"ar", "_الرئيسية", "إ_نهاء", {"tray.menu.discord"}},
      {"hi", "_होम", "_बाहर निकलें", {"tray.menu.discord"}},
      {"de", "_Startseite", "_Beenden", {"tray.menu.discord"}}};
  // A label without the English key written after it.
  const auto text_of = [](const testing::MenuNode& node) {
    const std::string suffix = "(" + node.access_key + ")";
    return node.label.ends_with(suffix) ? node.label.substr(0, node.label.size() - suffix.size())
                                        : node.label;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    panel.forget_item();
    testing::write_file(home.data_dir() / "ui_language.txt", c.language);
    testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
    ASSERT_TRUE(panel.wait_for_item(30s)) << app.output();
    std::vector<std::string> expected = {core::translate_ui_text("tray.menu.support", c.language)};
    for (const char* key : c.community)
      expected.push_back(core::translate_ui_text(key, c.language));
    expected.push_back(core::translate_ui_text("tray.menu.quit", c.language));
    std::vector<std::string> tail;
    std::optional<testing::MenuNode> root;
    EXPECT_TRUE(testing::eventually(
        [&] {
          root = panel.layout();
          if (!root) return false;
          tail.clear();
          for (const testing::MenuNode& node : root->children) {
            if (node.type == "separator") {
              tail.clear();
            } else if (node.visible) {
              tail.push_back(text_of(node));
            }
          }
          return tail == expected;
        },
        20s, 50ms))
        << lines_text(menu());
    ASSERT_TRUE(root && !root->children.empty());
    EXPECT_EQ(root->children.front().raw_label, c.home);
    EXPECT_EQ(root->children.back().raw_label, c.quit);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(20s), 0) << app.output();
  }
}

// Quitting with the local model selected and the memory release off asks first, in a dialog
// with the three answers: closing it (Escape) or Cancel keeps the application running, "Enable &
// Quit" turns the release on and quits; the next start then quits at once.
class QuitConfirmationDesktop : public TrayDesktop {
 protected:
  UsageStandIn usage;

  QuitConfirmationDesktop() { testing::write_file(home.data_dir() / "api_provider.txt", "local"); }

  // The X window of the confirmation, once it is mapped.
  std::string wait_for_dialog() {
    std::string window;
    testing::eventually(
        [&] {
          Result<os::ProcessResult> found = os::run_process(
              {"xdotool", "search", "--onlyvisible", "--name", "^Release Local Model Memory\\?$"});
          if (!found || !found->success()) return false;
          window = found->stdout_data.substr(0, found->stdout_data.find('\n'));
          return !window.empty();
        },
        20s, 100ms);
    return window;
  }

  bool dialog_gone() {
    Result<os::ProcessResult> found = os::run_process(
        {"xdotool", "search", "--onlyvisible", "--name", "^Release Local Model Memory\\?$"});
    return found && !found->success();
  }

  // Asks to quit from the menu and answers the dialog with these keys.
  void quit_and_answer(const std::vector<std::string>& keys) {
    ASSERT_TRUE(panel.click("Quit"));
    const std::string window = wait_for_dialog();
    ASSERT_FALSE(window.empty()) << "no confirmation dialog";
    testing::xdotool({"windowactivate", "--sync", window});
    for (const std::string& key : keys) testing::xdotool({"key", key});
  }

  std::size_t reported(const std::string& action) const {
    const std::vector<nlohmann::json> actions = usage.tray_actions();
    return static_cast<std::size_t>(std::count(
        actions.begin(), actions.end(), nlohmann::json{{"action", action}, {"success", true}}));
  }
};

TEST_F(QuitConfirmationDesktop, TheDialogAsksAndEachAnswerDoesWhatItSays) {
  const fs::path setting = home.data_dir() / "auto_release_local_model_memory.txt";
  {
    testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
    ASSERT_TRUE(panel.wait_for_item(30s)) << app.output();
    ASSERT_TRUE(testing::eventually([&] { return menu().size() > 8; }, 20s, 50ms));

    ASSERT_TRUE(panel.click("Quit"));
    const std::string window = wait_for_dialog();
    ASSERT_FALSE(window.empty()) << app.output();
    // Kept beside the test's build files, to be looked at.
    const fs::path png = fs::current_path() / "quit_confirmation.png";
    // The window is mapped before its first frame is drawn.
    EXPECT_TRUE(testing::eventually(
        [&] {
          return desktop.screenshot(png, window) && testing::non_background_share(png) > 0.05;
        },
        15s, 200ms))
        << testing::non_background_share(png);
    testing::xdotool({"windowactivate", "--sync", window});
    testing::xdotool({"key", "Escape"});
    EXPECT_TRUE(testing::eventually([&] { return reported("quit_cancelled") == 1; }, 15s, 100ms))
        << usage.server.requests().size() << " usage requests";
    EXPECT_TRUE(dialog_gone());
    EXPECT_EQ(app.wait(0ms), -1) << "the application must still run";

    // The buttons in order: "Enable & Quit" has the focus, "Cancel" is two steps on.
    quit_and_answer({"Tab", "Tab", "Return"});
    EXPECT_TRUE(testing::eventually([&] { return reported("quit_cancelled") == 2; }, 15s, 100ms));
    EXPECT_EQ(app.wait(0ms), -1) << "the application must still run";
    EXPECT_FALSE(fs::exists(setting));

    quit_and_answer({"Return"});
    EXPECT_EQ(app.wait(30s), 0) << app.output();
    EXPECT_EQ(testing::read_file(setting), "true");
  }

  // With the release on, Quit no longer asks.
  panel.forget_item();
  testing::AppProcess again(testing::kAppTestHost, {}, scratch.path() / "again.out");
  ASSERT_TRUE(panel.wait_for_item(30s)) << again.output();
  ASSERT_TRUE(testing::eventually([&] { return menu().size() > 8; }, 20s, 50ms));
  ASSERT_TRUE(panel.click("Quit"));
  EXPECT_EQ(again.wait(30s), 0) << again.output();
}

TEST_F(TrayDesktop, QuitFromTheMenuEndsTheApplicationWithStatusZero) {
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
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
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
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

  // "Mistral" stands in the re-transcription menu too: the provider menu's own item. The
  // providers are the menu protocol's radio items, the current one on, their labels plain.
  std::optional<testing::MenuNode> root = panel.layout();
  ASSERT_TRUE(root);
  const testing::MenuNode* mistral = nullptr;
  std::vector<std::string> radios;
  for (const testing::MenuNode& node : root->children) {
    if (node.label != "Model Provider (Groq)") continue;
    for (const testing::MenuNode& choice : node.children) {
      if (choice.label == "Mistral") mistral = &choice;
      radios.push_back(choice.toggle_type + " " + std::to_string(choice.toggle_state) + " " +
                       choice.label);
    }
  }
  ASSERT_NE(mistral, nullptr) << app.output();
  ASSERT_GE(radios.size(), 2U);
  EXPECT_EQ(radios[0], "radio 1 Groq (No API Key)");
  EXPECT_EQ(radios[1], "radio 0 Qwen ASR (No API Key)");
  EXPECT_EQ(mistral->toggle_type, "radio");
  EXPECT_EQ(mistral->toggle_state, 0);
  ASSERT_TRUE(mistral->enabled) << "a provider with a key can be chosen";
  ASSERT_TRUE(panel.click_id(mistral->id));
  EXPECT_TRUE(testing::eventually([&] { return has("Model Provider (Mistral)"); }, 10s, 50ms))
      << app.output();
  EXPECT_EQ(testing::read_file(home.data_dir() / "api_provider.txt"), "mistral");
  EXPECT_TRUE(testing::eventually(
      [&] {
        std::optional<testing::MenuNode> now = panel.layout();
        if (!now) return false;
        for (const testing::MenuNode& node : now->children) {
          if (node.label != "Model Provider (Mistral)") continue;
          for (const testing::MenuNode& choice : node.children) {
            if (choice.label == "Mistral") return choice.toggle_state == 1;
          }
        }
        return false;
      },
      10s, 50ms));
  EXPECT_NE(app.output().find("event provider-changed {\"provider\":\"mistral\""),
            std::string::npos)
      << app.output();
}

}  // namespace
}  // namespace murmurpad

namespace murmurpad {
namespace {

// The application started in the background (at login) has the tray icon for its face. On a
// desktop without a tray host (no StatusNotifierWatcher on the bus) nothing would be left to
// reach it by: the main window comes forward, the log says why, and the window says once, in the
// interface language, how to come back to Murmurpad. With a host the log says it was found, and
// the window says nothing of it.
class TrayHostDesktop : public ::testing::Test {
 protected:
  testing::TempHome home;
  testing::DesktopSession desktop;
  testing::TempDir scratch;

  bool logged(const std::string& text) const {
    return testing::daily_log_text(home.path()).find(text) != std::string::npos;
  }

  static bool main_window_shown() {
    auto found = os::run_process({"xdotool", "search", "--onlyvisible", "--name", "^Murmurpad$"});
    return found && found->success() && !found->stdout_data.empty();
  }

  nlohmann::json page(testing::AppProcess& app, const std::string& expression) {
    return testing::run_page_script(app, ++requests_, "main", expression);
  }

 private:
  int requests_ = 0;
};

TEST_F(TrayHostDesktop, WithoutATrayHostTheMainWindowComesForwardAndSaysHowToComeBack) {
  testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));
  testing::write_file(home.data_dir() / "onboarding_choice.json", "\"Cloud\"");
  struct Case {
    bool with_host;
    std::string language;
    std::string hint;  // the hint's text, empty for none
  };
  const std::vector<Case> cases = {
      {true, "en", ""},
      {false, "en",
       "Murmurpad runs without a tray icon This desktop shows no tray icons, so Murmurpad opens "
       "this window instead. To come back to it later, start Murmurpad again from your "
       "applications menu. Dictation works at any time with Ctrl + Alt + ␣ Space. Got it"},
      {false, "de",
       "Murmurpad läuft ohne Symbol im Infobereich Diese Arbeitsumgebung zeigt keine Symbole im "
       "Infobereich, daher öffnet Murmurpad stattdessen dieses Fenster. Um später hierher "
       "zurückzukehren, starten Sie Murmurpad erneut über das Anwendungsmenü. Diktieren "
       "funktioniert jederzeit mit Ctrl + Alt + ␣ Space. Verstanden"},
  };
  const std::string hint =
      "(() => { const h = document.querySelector('[data-tray-host-hint]'); return h ? "
      "[...h.querySelectorAll('p, button')].map((e) => e.textContent.trim()).join(' ') : null; "
      "})()";
  for (const Case& c : cases) {
    SCOPED_TRACE((c.with_host ? "with a tray host, " : "without a tray host, ") + c.language);
    testing::write_file(home.data_dir() / "ui_language.txt", c.language);
    std::optional<testing::StatusNotifierWatcher> panel;
    if (c.with_host) panel.emplace();
    const fs::path out =
        scratch.path() / ((c.with_host ? "hosted-" : "alone-") + c.language + ".out");
    testing::AppProcess app(testing::kAppTestHost, {"--silent"}, out);
    if (c.with_host) {
      ASSERT_TRUE(panel->wait_for_item(30s)) << app.output();
      EXPECT_TRUE(testing::eventually(
          [&] { return logged("✅ Tray host (StatusNotifierWatcher) found on the session bus"); },
          30s, 50ms));
      EXPECT_FALSE(logged("⚠️ No tray host"));
      EXPECT_TRUE(testing::eventually(
          [&] {
            return page(app, "!!document.querySelector('[data-page=main]')") ==
                   nlohmann::json{{"ok", true}};
          },
          40s, 100ms));
      EXPECT_EQ(page(app, hint), nlohmann::json({{"ok", nullptr}}));
      app.signal(SIGTERM);
      EXPECT_EQ(app.wait(20s), 0);
      continue;
    }
    EXPECT_TRUE(testing::eventually(
        [&] {
          return logged(
              "⚠️ No tray host (StatusNotifierWatcher) on the session bus: the tray "
              "icon cannot show.");
        },
        30s, 50ms))
        << testing::daily_log_text(home.path());
    EXPECT_TRUE(testing::eventually(main_window_shown, 30s, 100ms)) << app.output();
    EXPECT_TRUE(testing::eventually(
        [&] {
          return page(app, hint) == nlohmann::json{{"ok", c.hint}};
        },
        40s, 100ms))
        << page(app, hint);
    // Two animation frames: the hint is painted by then.
    page(app,
         "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => "
         "done(true))))");
    EXPECT_TRUE(desktop.screenshot(scratch.path() / ("no-tray-host-" + c.language + ".png")));
    const bool last = &c == &cases.back();
    if (last) {
      // Said once: read, it stays away, also at the next start.
      page(app, "(document.querySelector('[data-tray-host-hint-dismiss]').click(), true)");
      EXPECT_TRUE(testing::eventually(
          [&] {
            return page(app, hint) == nlohmann::json{{"ok", nullptr}};
          },
          10s, 100ms));
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(20s), 0);
    if (!last) continue;
    testing::AppProcess again(testing::kAppTestHost, {"--silent"}, scratch.path() / "again.out");
    EXPECT_TRUE(testing::eventually(
        [&] {
          return page(again, "localStorage.getItem('murmurpad.trayHostHintSeen')") ==
                 nlohmann::json{{"ok", "true"}};
        },
        40s, 100ms));
    EXPECT_TRUE(testing::eventually(main_window_shown, 30s, 100ms));
    EXPECT_EQ(page(again, hint), nlohmann::json({{"ok", nullptr}}));
    again.signal(SIGTERM);
    EXPECT_EQ(again.wait(20s), 0);
  }
}

}  // namespace
}  // namespace murmurpad
