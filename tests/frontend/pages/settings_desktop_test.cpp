// The settings dialog and the update check in the real application on a private desktop: the
// release host the build names reaches the pages (and no other host does), and, on the main page
// with its sidebar, the device order, the shortcut list, the switches and the manual update check.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>

#include "page_script_line.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/http_stand_in.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"
#include "support/xdotool.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

using testing::wait_for;

// The release host answers its manifests to the page, as public release hosts do, across origins.
testing::StandInReply manifest(const std::string& version) {
  testing::StandInReply reply = testing::StandInReply::json(
      json{{"version", version},
           {"notes", "Faster start"},
           {"platforms", {{"linux-x86_64", {{"url", "https://dl.example.test/Murmurpad.AppImage"}}}}}}
          .dump());
  reply.headers.emplace_back("Access-Control-Allow-Origin", "*");
  return reply;
}

class SettingsDesktop : public ::testing::Test {
 protected:
  testing::TempHome home;
  testing::DesktopSession& desktop = testing::shared_desktop();
  testing::TempDir scratch;
  testing::HttpStandIn releases;
  testing::ScopedEnv release_host{"MURMURPAD_UPDATE_MANIFEST_BASE_URL", releases.base_url() + "/releases"};

  json script(testing::AppProcess& app, const std::string& expression) {
    return testing::run_page_script(app, ++requests_, "main", expression);
  }

  void emit(testing::AppProcess& app, const std::string& event, const json& payload) {
    const std::string id = std::to_string(++requests_);
    app.send_line(id + " emit " + event + " " + payload.dump());
    ASSERT_TRUE(wait_for([&] { return app.output().find("answer " + id + " done") != std::string::npos; }, 10s));
  }

  json settle(testing::AppProcess& app, const std::string& expression, const json& expected,
              std::chrono::milliseconds bound = 15s) {
    json last;
    wait_for(
        [&] {
          last = script(app, expression);
          return last == json{{"ok", expected}};
        },
        bound);
    return last;
  }

  void wait_until_ready(testing::AppProcess& app) {
    ASSERT_EQ(settle(app, "!!document.querySelector('[data-page=main]')", true, 40s), json({{"ok", true}}))
        << app.output();
  }

 private:
  int requests_ = 0;
};

TEST_F(SettingsDesktop, TheUpdateCheckReadsOnlyTheReleaseHostsOfTheBuild) {
  releases.on("GET", "/releases/latest-linux.stable.json", manifest("1.8.8"));
  testing::HttpStandIn mirror;
  mirror.on("GET", "/proxy/latest.json", manifest("1.8.9"));
  testing::HttpStandIn code_host;
  code_host.on("GET", "/repos/murmurpad/releases/latest", manifest("1.9.0"));
  testing::ScopedEnv second_mirror{"MURMURPAD_UPDATE_SECOND_MIRROR_BASE_URL", mirror.base_url() + "/proxy"};
  testing::ScopedEnv releases_api{"MURMURPAD_UPDATE_RELEASES_API_BASE_URL", code_host.base_url() + "/repos/murmurpad"};
  testing::HttpStandIn elsewhere;
  elsewhere.on("GET", "/latest-linux.stable.json", manifest("9.9.9"));
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);

  // Only the mirror that is set is listed.
  EXPECT_EQ(script(app, "window.__MURMURPAD__.updates"),
            json({{"ok",
                   {{"manifestBaseUrl", releases.base_url() + "/releases"},
                    {"mirrorBaseUrls", {mirror.base_url() + "/proxy"}},
                    {"releasesApiBaseUrl", code_host.base_url() + "/repos/murmurpad"}}}}));
  EXPECT_EQ(script(app, "fetch('" + releases.base_url() +
                            "/releases/latest-linux.stable.json').then((r) => r.json()).then((m) => m.version)"),
            json({{"ok", "1.8.8"}}));
  EXPECT_EQ(script(app, "fetch('" + mirror.base_url() +
                            "/proxy/latest.json').then((r) => r.json()).then((m) => m.version)"),
            json({{"ok", "1.8.9"}}));
  EXPECT_EQ(script(app, "fetch('" + code_host.base_url() +
                            "/repos/murmurpad/releases/latest').then((r) => r.json()).then((m) => m.version)"),
            json({{"ok", "1.9.0"}}));
  // The page's content policy lets it reach no other host.
  const json refused = script(app, "fetch('" + elsewhere.base_url() +
                                       "/latest-linux.stable.json').then(() => 'read', () => 'refused')");
  EXPECT_EQ(refused, json({{"ok", "refused"}}));
  EXPECT_TRUE(elsewhere.requests().empty());
}

class SettingsDialogDesktop : public SettingsDesktop {
 protected:
  testing::PulseSession pulse;

  // Opens the settings dialog as the user does, from the sidebar of the main page.
  void open_settings(testing::AppProcess& app) {
    wait_until_ready(app);
    ASSERT_EQ(script(app, "!!document.querySelector('[data-nav=\"settings\"]')"), json({{"ok", true}}));
    script(app, "(document.querySelector('[data-nav=\"settings\"]').click(), true)");
    ASSERT_EQ(settle(app, "!!document.querySelector('[data-settings-dialog]')", true), json({{"ok", true}}));
  }

  void click(testing::AppProcess& app, const std::string& selector) {
    ASSERT_EQ(script(app, "(document.querySelector('" + selector + "').click(), true)"), json({{"ok", true}}))
        << selector;
  }

  // The centre of the element `element` (a page expression) in root coordinates, for the pointer.
  std::pair<int, int> screen_centre(testing::AppProcess& app, const std::string& element) {
    const json at = script(app,
                           "window.__murmurpadProbe.call('plugin:window|inner_position', {}).then((r) => {"
                           " const box = (" + element + ").getBoundingClientRect();"
                           " return [Math.round(r.data.x + box.left + box.width / 2),"
                           " Math.round(r.data.y + box.top + box.height / 2)]; })");
    EXPECT_TRUE(at.contains("ok") && at["ok"].is_array()) << element << ": " << at;
    if (!at.contains("ok") || !at["ok"].is_array()) return {0, 0};
    return {at["ok"][0].get<int>(), at["ok"][1].get<int>()};
  }
};

// The device order as a user makes it: the second microphone's row dragged with the pointer above
// the first one, then Done.
TEST_F(SettingsDialogDesktop, DraggingADeviceRowReordersAndDoneStoresTheOrder) {
  pulse.add_microphone("mic1", "Test Mic One");
  pulse.add_microphone("mic2", "Test Mic Two");
  pulse.set_default_source("mic1");
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  open_settings(app);
  if (IsSkipped()) return;
  click(app, "[data-input-device]");
  const std::string names =
      "[...document.querySelectorAll('[data-device-name]')].map((n) => n.textContent.trim())"
      ".filter((n) => n.startsWith('Test Mic'))";
  ASSERT_EQ(settle(app, names, json::array({"Test Mic One", "Test Mic Two"})),
            json({{"ok", json::array({"Test Mic One", "Test Mic Two"})}}))
      << app.output();

  const auto row = [](const std::string& name) {
    return "[...document.querySelectorAll('[data-device]')].find((r) => r.textContent.includes('" + name + "'))";
  };
  // The dialog has finished its opening animation before the pointer takes a row.
  ASSERT_EQ(settle(app, "getComputedStyle(document.querySelector('[data-device-dialog] [role=dialog]')).opacity", "1"),
            json({{"ok", "1"}}));
  const auto [from_x, from_y] = screen_centre(app, row("Test Mic Two"));
  const auto [to_x, to_y] = screen_centre(app, row("Test Mic One"));
  ASSERT_GT(from_y, to_y);
  testing::drag_with_pointer(from_x, from_y, to_x, to_y - 4);
  EXPECT_EQ(settle(app, names, json::array({"Test Mic Two", "Test Mic One"})),
            json({{"ok", json::array({"Test Mic Two", "Test Mic One"})}}));

  // Nothing is stored before Done.
  const fs::path priorities = home.data_dir() / "device_priorities.json";
  const std::string before_done = testing::read_file(priorities).value_or("(no file)");
  EXPECT_EQ(before_done.find("test_mic_two"), std::string::npos) << before_done;
  click(app, "[data-device-done]");
  EXPECT_TRUE(wait_for(
      [&] {
        const auto text = testing::read_file(priorities);
        return text && text->find("test_mic_two") != std::string::npos &&
               text->find("test_mic_two") < text->find("test_mic_one");
      },
      15s))
      << testing::read_file(priorities).value_or("(no file)");
  EXPECT_EQ(settle(app, "!!document.querySelector('[data-device-dialog]')", false), json({{"ok", false}}));
}

TEST_F(SettingsDialogDesktop, DeviceOrderShortcutsSwitchesAndUpdates) {
  pulse.add_microphone("mic1", "Test Mic One");
  pulse.add_microphone("mic2", "Test Mic Two");
  pulse.set_default_source("mic1");
  // The running build is a nightly one: its channel's manifest is read.
  releases.on("GET", "/releases/latest-linux.nightly.json", {manifest("1.8.8"), manifest("1.8.1")});
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  open_settings(app);
  if (IsSkipped()) return;

  // The device dialog lists the microphones; choosing the second first and Done stores it.
  click(app, "[data-input-device]");
  const std::string names =
      "[...document.querySelectorAll('[data-device-name]')].map((n) => n.textContent).join('|')";
  const json listed = settle(app, names + ".includes('Test Mic Two')", true);
  ASSERT_EQ(listed, json({{"ok", true}}))
      << script(app, "document.querySelector('[data-device-dialog]')?.innerText ?? 'no device dialog'").dump()
      << script(app, "window.__MURMURPAD__.invoke('get_audio_devices', {}).then(JSON.stringify, String)").dump();
  const json before = script(app, names);
  EXPECT_LT(before["ok"].get<std::string>().find("Test Mic One"), before["ok"].get<std::string>().find("Test Mic Two"));
  script(app,
         "(() => { const row = [...document.querySelectorAll('[data-device]')].find((r) => r.textContent.includes('Test Mic Two'));"
         " row.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, clientX: 50, clientY: 50})); return true; })()");
  script(app,
         "(() => { [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Select this device')).click(); return true; })()");
  click(app, "[data-device-done]");
  const fs::path priorities = home.data_dir() / "device_priorities.json";
  EXPECT_TRUE(wait_for(
      [&] {
        const auto text = testing::read_file(priorities);
        return text && text->find("test_mic_two") != std::string::npos &&
               text->find("test_mic_two") < text->find("test_mic_one");
      },
      10s))
      << testing::read_file(priorities).value_or("(no file)");

  // The default shortcut cannot be deleted.
  EXPECT_EQ(settle(app, "!!document.querySelector('[data-task-fixed]')", true), json({{"ok", true}}));

  // A system switch writes its setting file; the back end's word on launch at login flips its
  // switch without a save.
  click(app, "[data-settings-tab-button=\"system\"]");
  ASSERT_EQ(settle(app, "!!document.querySelector('[data-setting-switch=\"beep_sounds\"]')", true), json({{"ok", true}}));
  click(app, "[data-setting-switch=\"beep_sounds\"]");
  EXPECT_TRUE(wait_for(
      [&] { return testing::read_file(home.data_dir() / "beep_sounds_enabled.txt").value_or("").find("false") != std::string::npos; },
      10s));
  const std::string autostart = "document.querySelector('[data-setting-switch=\"auto_start\"]').getAttribute('aria-checked')";
  const fs::path autostart_file = home.data_dir() / "auto_start.txt";
  const json shown = script(app, autostart);
  ASSERT_TRUE(shown.contains("ok")) << shown;
  const bool was_on = shown["ok"] == "true";
  const std::string stored = testing::read_file(autostart_file).value_or("(none)");
  emit(app, "setting-changed", {{"setting", "autostart"}, {"value", !was_on}});
  EXPECT_EQ(settle(app, autostart, was_on ? "false" : "true"), json({{"ok", was_on ? "false" : "true"}}));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(testing::read_file(autostart_file).value_or("(none)"), stored);

  // The manual check offers the release host's newer version.
  click(app, "[data-update-button]");
  EXPECT_EQ(settle(app, "document.querySelector('[data-update-message]')?.textContent ?? ''",
                   "Version 1.8.8 is available. Would you like to install it now?"),
            json({{"ok", "Version 1.8.8 is available. Would you like to install it now?"}}))
      << app.output();
  EXPECT_EQ(releases.requests().at(0).path, "/releases/latest-linux.nightly.json");
  click(app, "[data-update-dialog] button:nth-child(2)");  // Later
  EXPECT_EQ(settle(app, "!!document.querySelector('[data-update-dialog]')", false), json({{"ok", false}}));

  // An older release on the host: the user is up to date.
  click(app, "[data-update-button]");
  EXPECT_EQ(settle(app, "document.querySelector('[data-update-title]')?.textContent ?? ''", "You're Up to Date"),
            json({{"ok", "You're Up to Date"}}));
}

// Each row of the shortcut table shows its picture beside its key caps, on their line, in both
// writing directions: a combination of three caps does not push the picture onto a line of its own.
TEST_F(SettingsDialogDesktop, TheShortcutTableKeepsEachPictureBesideItsKeys) {
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  open_settings(app);
  if (IsSkipped()) return;
  // Per row: whether the picture's middle lies within the height of the first key cap.
  const std::string beside =
      "[...document.querySelectorAll('[data-shortcut-keys]')].map((select) => {"
      " const box = select.parentElement; const icon = box.querySelector('svg');"
      " const cap = box.querySelector('[data-key-cap]'); if (!icon || !cap) return null;"
      " const i = icon.getBoundingClientRect(); const c = cap.getBoundingClientRect();"
      " const middle = (i.top + i.bottom) / 2; return middle > c.top && middle < c.bottom; })";
  ASSERT_EQ(settle(app, "document.querySelectorAll('[data-shortcut-keys]').length >= 3", true),
            json({{"ok", true}}));
  const json all_beside = json::array({true, true, true});
  EXPECT_EQ(settle(app, beside, all_beside), json({{"ok", all_beside}}));
  script(app, "(document.documentElement.dir = 'rtl', true)");
  EXPECT_EQ(settle(app, beside, all_beside), json({{"ok", all_beside}}));
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// Shortcut keys recorded as the user types them: a modifier alone keeps the dialog listening,
// keys an existing shortcut has in other letter case are refused, new keys are stored.
TEST_F(SettingsDialogDesktop, TheCaptureDialogRecordsTypedKeys) {
  const json stored = json::array(
      {{{"id", "default-recording-shortcut"}, {"keys", "Control+Option+Space"}, {"mode", "single_or_long"},
        {"action", "Record"}, {"enabled", true}, {"is_default", true}, {"order", 0}},
       {{"id", "lower-case-keys"}, {"keys", "shift+k"}, {"mode", "Toggle"}, {"action", "Record"},
        {"enabled", false}, {"is_default", false}, {"order", 1}}});
  // Disabled, so that the desktop does not hand its keys to the application's global shortcut
  // instead of the page; the table compares against it all the same.
  testing::write_file(home.data_dir() / "shortcuts.json", stored.dump());
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  open_settings(app);
  if (IsSkipped()) return;
  ASSERT_EQ(settle(app, "!!document.querySelector('[data-shortcut-row=\"shift+k\"]')", true), json({{"ok", true}}))
      << testing::read_file(home.data_dir() / "shortcuts.json").value_or("(no file)");

  // A new row, its keys recorded from the keyboard.
  // The keys the page receives, for a failure message.
  script(app, "(window.__keys = [], window.addEventListener('keydown', (e) => window.__keys.push(e.key), true), true)");
  click(app, "[data-shortcut-add]");
  ASSERT_EQ(settle(app,
                   "(() => { const select = [...document.querySelectorAll('[data-shortcut-keys]')]"
                   ".find((s) => s.value === '__empty__'); if (!select) return false; select.value = '__record__';"
                   " select.dispatchEvent(new Event('change', {bubbles: true})); return true; })()",
                   true),
            json({{"ok", true}}));
  ASSERT_EQ(settle(app, "!!document.querySelector('[data-capture-field]')", true), json({{"ok", true}}));
  testing::xdotool({"search", "--sync", "--onlyvisible", "--name", "^Murmurpad$", "windowactivate", "--sync"});
  ASSERT_EQ(settle(app, "document.hasFocus()", true), json({{"ok", true}}));
  const std::string field = "document.querySelector('[data-capture-field]')?.value ?? null";

  // Shift pressed and let go alone is no shortcut: the dialog goes on listening.
  testing::xdotool({"keydown", "Shift_L"});
  testing::xdotool({"keyup", "Shift_L"});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(script(app, field), json({{"ok", ""}}));
  testing::xdotool({"key", "shift+k"});
  EXPECT_EQ(settle(app, field, "Shift+K"), json({{"ok", "Shift+K"}})) << script(app, "window.__keys").dump();
  click(app, "[data-capture-done]");
  EXPECT_EQ(settle(app, "document.body.innerText.includes('❌ This shortcut already exists')", true),
            json({{"ok", true}}));
  // Refused: the dialog listens again.
  EXPECT_EQ(settle(app, field, ""), json({{"ok", ""}}));

  testing::xdotool({"key", "shift+a"});
  EXPECT_EQ(settle(app, field, "Shift+A"), json({{"ok", "Shift+A"}}));
  click(app, "[data-capture-done]");
  EXPECT_EQ(settle(app, "!!document.querySelector('[data-capture-field]')", false), json({{"ok", false}}));
  EXPECT_TRUE(wait_for(
      [&] {
        const auto list = json::parse(testing::read_file(home.data_dir() / "shortcuts.json").value_or("[]"), nullptr, false);
        if (!list.is_array()) return false;
        const auto count = [&](const std::string& keys) {
          return std::count_if(list.begin(), list.end(), [&](const json& s) { return s.value("keys", "") == keys; });
        };
        return count("Shift+A") == 1 && count("shift+k") == 1 && count("Shift+K") == 0;
      },
      15s))
      << testing::read_file(home.data_dir() / "shortcuts.json").value_or("(no file)");
}

}  // namespace
}  // namespace murmurpad
