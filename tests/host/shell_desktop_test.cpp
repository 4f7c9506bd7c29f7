// The shell on a private desktop: the test host runs the real application object, windows, asset
// scheme, bridge, dispatcher and plug-ins; the tests drive its pages through it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "host_process.hpp"
#include "os/process.hpp"
#include "support/desktop_session.hpp"
#include "support/slow_bus_service.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::host::testing {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::DesktopSession;
using murmurpad::testing::TempHome;
using nlohmann::json;

// Waits until a page's probe has its first answer, so the bridge has been used once.
constexpr std::string_view kProbeReady =
    "new Promise((resolve) => { const check = () => { const probe = window.__murmurpadProbe;"
    " if (probe && (probe.state.platform !== null || probe.state.platformError !== null))"
    " resolve(location.href); else setTimeout(check, 10); }; check(); })";

// The web processes among the descendants of `root`, by the short name the kernel keeps.
int web_processes_under(pid_t root) {
  std::map<pid_t, pid_t> parents;
  std::map<pid_t, std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the name may hold spaces, so it ends at the last ')'.
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    names[pid] = line.substr(open + 1, close - open - 1);
    parents[pid] = std::stoi(line.substr(line.find(' ', close + 2) + 1));
  }
  int count = 0;
  for (const auto& [pid, comm] : names) {
    if (!comm.starts_with("WebKitWebProces")) continue;
    for (pid_t up = parents[pid]; up > 1; up = parents[up]) {
      if (up == root) {
        ++count;
        break;
      }
    }
  }
  return count;
}

class ShellDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.emplace();
    // A sanitizer build of WebKitGTK may take long to start on a loaded machine.
    ASSERT_TRUE(host_->wait_for("ready", std::chrono::seconds(40))) << "the shell did not start";
  }

  // A sanitizer report (a leak, a use after free) makes the host end with another status.
  void TearDown() override { EXPECT_EQ(host_->quit(), 0) << "the shell host did not end cleanly"; }

  // The settled value of a page expression: {"ok": value} or {"err": value}.
  json await(const std::string& label, const std::string& expression,
             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::optional<std::string> answer = host_->request("await " + label + " " + expression, limit);
    if (!answer) return json{{"timeout", expression}};
    return json::parse(*answer, nullptr, false);
  }

  // The page's address once it has loaded and its probe has had its first answer.
  std::string wait_until_loaded(const std::string& label) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    std::string uri = "loading";
    while (uri == "loading" || uri == "about:blank") {
      if (std::chrono::steady_clock::now() > deadline) return "";
      std::this_thread::sleep_for(10ms);
      uri = request("loaded " + label);
    }
    // The page's first answer from the back end may take long on a loaded machine, as the start.
    json probed = await(label, std::string(kProbeReady), 40s);
    return probed.contains("ok") ? probed["ok"].get<std::string>() : probed.dump();
  }

  json invoke(const std::string& label, const std::string& cmd, const json& args) {
    return await(label,
                 "window.__MURMURPAD__.invoke(" + json(cmd).dump() + ", " + args.dump() + ")");
  }

  std::string request(const std::string& line) { return host_->request(line).value_or("none"); }

  TempHome home_;
  DesktopSession desktop_;
  std::optional<HostProcess> host_;
};

TEST_F(ShellDesktopTest, MainWindowStartsHiddenAtItsSizeAndLoadsTheShellFromTheScheme) {
  EXPECT_EQ(request("visible main"), "false");
  EXPECT_EQ(request("size main"), "1300 818");
  EXPECT_EQ(wait_until_loaded("main"), "murmurpad://localhost/");
  EXPECT_EQ(wait_until_loaded("bubble"), "murmurpad://localhost/bubble");

  // The window cannot be made smaller than its minimum.
  EXPECT_EQ(request("show main"), "done");
  EXPECT_EQ(request("resize main 500 300"), "done");
  json size = await("main", "window.__MURMURPAD__.invoke('plugin:window|inner_size', {})");
  ASSERT_TRUE(size.contains("ok")) << size;
  EXPECT_GE(size["ok"]["width"].get<int>(), 1024);
  EXPECT_GE(size["ok"]["height"].get<int>(), 535);
  EXPECT_EQ(request("visible main"), "true");

  // "/bubble" is the page shell, and so is a path that names no file.
  json same = await("main",
                    "Promise.all(['/', '/index.html', '/bubble', '/bubble.html', '/settings']"
                    ".map((p) => fetch(p).then((r) => r.text())))"
                    ".then((t) => t.every((x) => x === t[0]) && t[0].includes('<html'))");
  EXPECT_EQ(same, json({{"ok", true}}));
  json version = await("main", "fetch('/_app/version.json').then((r) => r.json())");
  ASSERT_TRUE(version.contains("ok")) << version;
  EXPECT_TRUE(version["ok"].contains("version"));
}

TEST_F(ShellDesktopTest, TheBubbleSharesTheMainWindowsWebProcess) {
  ASSERT_EQ(wait_until_loaded("main"), "murmurpad://localhost/");
  ASSERT_EQ(wait_until_loaded("bubble"), "murmurpad://localhost/bubble");
  EXPECT_EQ(web_processes_under(host_->pid()), 1);
  // Each page still reaches the back end as its own window: only the shown one is visible.
  ASSERT_EQ(request("show main"), "done");
  const std::string visible = "window.__MURMURPAD__.invoke('plugin:window|is_visible', {})";
  EXPECT_EQ(await("main", visible), json({{"ok", true}}));
  EXPECT_EQ(await("bubble", visible), json({{"ok", false}}));
}

TEST_F(ShellDesktopTest, PagesRunUnderTheContentPolicy) {
  ASSERT_EQ(wait_until_loaded("main"), "murmurpad://localhost/");
  json policy = await("main", "fetch('/').then((r) => r.headers.get('content-security-policy'))");
  ASSERT_TRUE(policy.contains("ok") && policy["ok"].is_string()) << policy;
  const std::string text = policy["ok"].get<std::string>();
  EXPECT_NE(text.find("script-src 'self' 'sha256-"), std::string::npos) << text;
  EXPECT_NE(text.find("connect-src 'self';"), std::string::npos) << text;

  // An inline script added by the page does not run; connections leave only to the app origin.
  json inline_script =
      await("main",
            "new Promise((resolve) => { const s = document.createElement('script');"
            " s.textContent = 'window.__inlineRan = true'; document.head.append(s);"
            " setTimeout(() => resolve(window.__inlineRan === true), 50); })");
  EXPECT_EQ(inline_script, json({{"ok", false}}));
  json outside =
      await("main", "fetch('https://example.com/').then(() => 'fetched', () => 'refused')");
  EXPECT_EQ(outside, json({{"ok", "refused"}}));
}

TEST_F(ShellDesktopTest, InvokeReachesTheBackEndAndAnswersOnce) {
  ASSERT_EQ(wait_until_loaded("main"), "murmurpad://localhost/");
  ASSERT_EQ(wait_until_loaded("bubble"), "murmurpad://localhost/bubble");
  EXPECT_EQ(invoke("main", "get_platform", json::object()), json({{"ok", "linux"}}));
  EXPECT_EQ(invoke("bubble", "get_platform", json::object()), json({{"ok", "linux"}}));

  // The arguments are decoded by their camelCase keys: a snake_case key is a missing argument.
  json missing = invoke("main", "set_last_input_device", json{{"device_name", "Desk mic"}});
  ASSERT_TRUE(missing.contains("err")) << missing;
  EXPECT_NE(missing["err"].get<std::string>().find("missing required key deviceName"),
            std::string::npos)
      << missing;
  json decoded = invoke("main", "set_last_input_device", json{{"deviceName", "Desk mic"}});
  ASSERT_TRUE(decoded.contains("ok") || decoded.contains("err")) << decoded;
  if (decoded.contains("err")) {
    EXPECT_EQ(decoded["err"].get<std::string>().find("missing required key"), std::string::npos);
  }

  EXPECT_EQ(invoke("main", "get_platformx", json::object()),
            json({{"err", "Command get_platformx not found"}}));

  // Many requests at once are each answered with their own value.
  json burst = await("main",
                     "Promise.all(Array.from({length: 50}, (_, i) => window.__MURMURPAD__"
                     ".invoke(i % 2 ? 'get_platform' : 'is_debug_build', {})))"
                     ".then((a) => a.every((v, i) => v === (i % 2 ? 'linux' : false)))");
  EXPECT_EQ(burst, json({{"ok", true}}));

  // The pages' bound methods: an answer is the ok envelope, a rejection the error envelope.
  EXPECT_EQ(await("main", "window.__murmurpadProbe.call('get_platform', {})"),
            json({{"ok", {{"status", "ok"}, {"data", "linux"}}}}));
  EXPECT_EQ(await("main", "window.__murmurpadProbe.call('no_such_command', {})"),
            json({{"ok", {{"status", "error"}, {"error", "Command no_such_command not found"}}}}));
}

TEST_F(ShellDesktopTest, LateAnswersForAReloadedPageOrAClosedWindowAreDropped) {
  ASSERT_EQ(wait_until_loaded("main"), "murmurpad://localhost/");
  ASSERT_EQ(wait_until_loaded("bubble"), "murmurpad://localhost/bubble");
  // The page is gone before its requests are answered.
  EXPECT_EQ(
      await("main",
            "(Array.from({length: 20}, () => window.__MURMURPAD__.invoke('is_debug_build', {})),"
            " location.reload(), 'sent')"),
      json({{"ok", "sent"}}));
  // The window closes itself; the answer to its close request finds no window.
  EXPECT_EQ(await("bubble", "(window.__MURMURPAD__.invoke('plugin:window|close', {}), 'sent')"),
            json({{"ok", "sent"}}));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (request("loaded bubble") != "no-window" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(request("loaded bubble"), "no-window");

  // The reloaded page starts with nothing pending: no old answer (false) settles its requests.
  ASSERT_EQ(wait_until_loaded("main"), "murmurpad://localhost/");
  EXPECT_EQ(await("main", "window.__murmurpadProbe.state.platform"), json({{"ok", "linux"}}));
  EXPECT_EQ(invoke("main", "get_platform", json::object()), json({{"ok", "linux"}}));
  EXPECT_EQ(invoke("main", "plugin:window|get_all_windows", json::object()),
            json({{"ok", json::array({"main"})}}));
}

TEST_F(ShellDesktopTest, EventsReachBothWindows) {
  ASSERT_EQ(wait_until_loaded("main"), "murmurpad://localhost/");
  ASSERT_EQ(wait_until_loaded("bubble"), "murmurpad://localhost/bubble");
  const std::string events = "window.__murmurpadProbe.state.events";

  // From a page: both windows' listeners receive the payload as it was sent.
  json sent =
      await("bubble", "window.__murmurpadProbe.emit('bridge-probe', {n: 1, text: 'é\\u2028\"'})");
  EXPECT_EQ(sent, json::object());  // resolved without a value
  const json expected = json::array({{{"n", 1}, {"text", "é\u2028\""}}});
  const std::string wait_one = "new Promise((resolve) => { const check = () => " + events +
                               ".length > 0 ? resolve(" + events +
                               ") : setTimeout(check, 10); check(); })";
  EXPECT_EQ(await("main", wait_one), json({{"ok", expected}}));
  EXPECT_EQ(await("bubble", wait_one), json({{"ok", expected}}));

  // An invalid event name is refused.
  json refused = await("main", "window.__MURMURPAD__.emit('bad name', {})");
  ASSERT_TRUE(refused.contains("err")) << refused;

  // A listener removed with unlisten hears nothing more.
  json unlisten = await("main",
                        "(async () => { const t = window.__MURMURPAD__; let heard = 0;"
                        " const id = await t.listen('bridge-probe', () => { heard += 1; });"
                        " await t.unlisten('bridge-probe', id); await t.emit('bridge-probe', 2);"
                        " await new Promise((r) => setTimeout(r, 100)); return heard; })()");
  EXPECT_EQ(unlisten, json({{"ok", 0}}));
}

// An event for every window is sent only into the pages that listen to it: a page hears of it
// from the moment its listen() has resolved, and the other window is not woken by it.
TEST_F(ShellDesktopTest, AnEventGoesOnlyToThePagesThatListenToIt) {
  ASSERT_EQ(wait_until_loaded("main"), "murmurpad://localhost/");
  ASSERT_EQ(wait_until_loaded("bubble"), "murmurpad://localhost/bubble");
  EXPECT_EQ(request("listens bubble bridge-quiet"), "false");
  EXPECT_EQ(await("bubble",
                  "(window.__quiet = [], window.__MURMURPAD__.listen('bridge-quiet', (m) =>"
                  " window.__quiet.push(m.payload)).then(() => true))"),
            json({{"ok", true}}));
  EXPECT_EQ(request("listens bubble bridge-quiet"), "true");
  EXPECT_EQ(request("listens main bridge-quiet"), "false");
  EXPECT_EQ(await("main", "window.__MURMURPAD__.emit('bridge-quiet', 7)"), json::object());
  EXPECT_EQ(await("bubble",
                  "new Promise((resolve) => { const check = () => window.__quiet.length > 0 ?"
                  " resolve(window.__quiet) : setTimeout(check, 10); check(); })"),
            json({{"ok", json::array({7})}}));
}

// The hand-over start-up makes when a permission is missing: both events reach the main page, and
// the main window is shown and kept above the others for one second only.
TEST_F(ShellDesktopTest, ThePermissionsTabHandOverReachesThePagesAndKeepsTheWindowAboveForASecond) {
  ASSERT_EQ(wait_until_loaded("main"), "murmurpad://localhost/");
  ASSERT_EQ(await("main",
                  "(async () => { window.__heard = []; const t = window.__MURMURPAD__;"
                  " for (const name of ['permission-status-update', 'switch-to-permissions-tab'])"
                  " await t.listen(name, (m) => window.__heard.push([m.event, m.payload]));"
                  " return true; })()"),
            json({{"ok", true}}));
  ASSERT_EQ(request("visible main"), "false");

  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(request("permissions-tab main"), "done");
  // Above once the window manager has taken the state, and no longer a second after the hand-over
  // at the earliest; a busy machine only makes either later.
  bool seen_above = false;
  auto deadline = asked + 10s;
  while (!seen_above && std::chrono::steady_clock::now() < deadline) {
    seen_above = request("above main") == "true";
    if (!seen_above) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(seen_above);
  EXPECT_EQ(request("visible main"), "true");
  const std::string two_heard =
      "new Promise((resolve) => { const check = () => window.__heard.length >= 2 ?"
      " resolve(window.__heard) : setTimeout(check, 10); check(); })";
  const json expected =
      json::array({json::array({"permission-status-update",
                                {{"type", "permission_status_update"},
                                 {"microphone", false},
                                 {"accessibility", false}}}),
                   json::array({"switch-to-permissions-tab",
                                {{"activeTab", "permissions"}, {"transcriptionText", ""}}})});
  EXPECT_EQ(await("main", two_heard), json({{"ok", expected}}));

  deadline = std::chrono::steady_clock::now() + 10s;
  bool dropped = false;
  while (!dropped && std::chrono::steady_clock::now() < deadline) {
    dropped = request("above main") == "false";
    if (!dropped) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(dropped) << "the main window stayed above the others";
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 1s) << "dropped before the second was over";
}

TEST_F(ShellDesktopTest, OperationsOutsideTheGrantAndScopesAreRefused) {
  ASSERT_EQ(wait_until_loaded("main"), "murmurpad://localhost/");
  ASSERT_EQ(wait_until_loaded("bubble"), "murmurpad://localhost/bubble");
  for (const char* label : {"main", "bubble"}) {
    json clipboard = invoke(label, "plugin:clipboard-manager|read_text", json::object());
    ASSERT_TRUE(clipboard.contains("err")) << clipboard;
    EXPECT_NE(clipboard["err"].get<std::string>().find("not allowed"), std::string::npos);
    json exit = invoke(label, "plugin:process|exit", json{{"code", 0}});
    ASSERT_TRUE(exit.contains("err")) << exit;
  }
  json file_url = invoke("main", "plugin:opener|open_url", json{{"url", "file:///etc/passwd"}});
  ASSERT_TRUE(file_url.contains("err")) << file_url;

  const std::filesystem::path data = home_.data_dir();
  murmurpad::testing::write_file(data / "app_icons/inside.txt", "inside");
  murmurpad::testing::write_file(data / "groq_api_key.txt", "kept-private");
  murmurpad::testing::write_file(home_.path() / "outside.txt", "kept-private");
  EXPECT_EQ(invoke("main", "plugin:fs|read_text_file",
                   json{{"path", (data / "app_icons/inside.txt").string()}}),
            json({{"ok", "inside"}}));
  for (const std::filesystem::path& path :
       {data / "groq_api_key.txt", data / "app_icons/../groq_api_key.txt",
        data / ".." / ".." / ".." / "outside.txt"}) {
    json escape = invoke("main", "plugin:fs|read_text_file", json{{"path", path.string()}});
    ASSERT_TRUE(escape.contains("err")) << escape;
    EXPECT_EQ(escape["err"].get<std::string>().find("kept-private"), std::string::npos);
  }

  // The host survived all of it.
  EXPECT_EQ(invoke("main", "get_platform", json::object()), json({{"ok", "linux"}}));
}

// Script messages count only when they come through the page's own transport: a frame inside the
// page, or code that posts to the handler directly, does not know the transport's key.
TEST_F(ShellDesktopTest, MessagesThatDoNotComeThroughThePagesTransportAreIgnored) {
  ASSERT_EQ(wait_until_loaded("main"), "murmurpad://localhost/");
  const json heard =
      await("main",
            "(async () => { const t = window.__MURMURPAD__; let heard = 0;"
            " await t.listen('frame-probe', () => { heard += 1; });"
            " const frame = document.createElement('iframe'); document.body.appendChild(frame);"
            " const inFrame = frame.contentWindow.webkit.messageHandlers.murmurpad;"
            " const message = (id) => JSON.stringify({ page: 'p', id, cmd: 'plugin:event|emit',"
            "   args: { event: 'frame-probe', payload: id } });"
            " inFrame.postMessage(message(1));"
            " window.webkit.messageHandlers.murmurpad.postMessage(message(2));"
            " await t.emit('frame-probe', 3);"
            " await new Promise((r) => setTimeout(r, 300)); return heard; })()");
  EXPECT_EQ(heard, json({{"ok", 1}}));
  EXPECT_EQ(invoke("main", "get_platform", json::object()), json({{"ok", "linux"}}));
}

TEST_F(ShellDesktopTest, LinksLeavingTheAppOriginOpenInTheBrowser) {
  // A stand-in browser: GIO's default handler for https writes the address it was given.
  const std::filesystem::path opened = home_.path() / "opened.txt";
  const std::filesystem::path browser = home_.path() / "browser.sh";
  murmurpad::testing::write_file(browser, "#!/bin/sh\necho \"$1\" > " + opened.string() + "\n");
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  murmurpad::testing::write_file(home_.path() / ".local/share/applications/test-browser.desktop",
                                 "[Desktop Entry]\nType=Application\nName=Browser\nExec=" +
                                     browser.string() + " %u\nMimeType=x-scheme-handler/https;\n");
  murmurpad::testing::write_file(
      home_.path() / ".config/mimeapps.list",
      "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n");

  ASSERT_EQ(wait_until_loaded("main"), "murmurpad://localhost/");
  json clicked = await("main",
                       "new Promise((resolve) => { const a = document.createElement('a');"
                       " a.href = 'https://example.com/help'; document.body.append(a); a.click();"
                       " setTimeout(() => resolve(location.href), 200); })");
  EXPECT_EQ(clicked, json({{"ok", "murmurpad://localhost/"}}));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::optional<std::string> url;
  while (std::chrono::steady_clock::now() < deadline &&
         !(url = murmurpad::testing::read_file(opened))) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(url.value_or(""), "https://example.com/help\n");

  // A file: address is neither shown nor handed on.
  json file = await("main",
                    "new Promise((resolve) => { location.href = 'file:///etc/hostname';"
                    " setTimeout(() => resolve(location.href), 200); })");
  EXPECT_EQ(file, json({{"ok", "murmurpad://localhost/"}}));
}

TEST_F(ShellDesktopTest, ScreenshotOfTheMainWindowShowsThePage) {
  ASSERT_EQ(request("show main"), "done");
  ASSERT_EQ(wait_until_loaded("main"), "murmurpad://localhost/");
  const std::string xid = request("xid main");
  ASSERT_NE(xid, "none");
  // Software rendering on a loaded machine may take a few frames to put the page on screen.
  const std::filesystem::path png = home_.path() / "main.png";
  double share = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (share <= 0.001 && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(desktop_.screenshot(png, xid));
    share = murmurpad::testing::non_background_share(png);
  }
  EXPECT_GT(share, 0.001);
}

TEST_F(ShellDesktopTest, LocalStorageSurvivesARestart) {
  ASSERT_EQ(wait_until_loaded("main"), "murmurpad://localhost/");
  EXPECT_EQ(await("main", "(localStorage.setItem('theme', 'dark'), 'set')"), json({{"ok", "set"}}));
  ASSERT_EQ(host_->quit(), 0);
  EXPECT_TRUE(std::filesystem::exists(home_.data_dir() / "webview"));

  host_.emplace();
  ASSERT_TRUE(host_->wait_for("ready", 40s));
  ASSERT_EQ(wait_until_loaded("main"), "murmurpad://localhost/");
  EXPECT_EQ(await("main", "localStorage.getItem('theme')"), json({{"ok", "dark"}}));
}

TEST_F(ShellDesktopTest, SecondStartActivatesTheFirstAndEndsWithZero) {
  os::ProcessOptions options;
  options.timeout = 20s;
  auto second = os::run_process({host_program()}, options);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_TRUE(second->success()) << second->stderr_data;
  EXPECT_TRUE(host_->wait_for("second-instance"));
  EXPECT_EQ(host_->quit(), 0);
}

// A desktop whose portal is still starting: it takes every call and answers each only seconds
// later, as xdg-desktop-portal does while it brings up its back ends. The shell must start, serve
// its pages and end cleanly around it, also when it is told to quit while its pages still load.
class ShellWithSlowPortalTest : public ::testing::Test {
 protected:
  TempHome home_;
  DesktopSession desktop_;
  murmurpad::testing::SlowBusService portal_{"org.freedesktop.portal.Desktop", 3s};
};

TEST_F(ShellWithSlowPortalTest, QuitWhileThePagesStillLoadEndsCleanly) {
  ASSERT_TRUE(portal_.owned());
  for (int start = 1; start <= 3; ++start) {
    HostProcess host;
    ASSERT_TRUE(host.wait_for("ready", 40s)) << "the shell did not start (start " << start << ")";
    EXPECT_EQ(host.quit(), 0) << "the shell host did not end cleanly (start " << start << ")";
  }
}

TEST_F(ShellWithSlowPortalTest, PagesLoadAndAnswerWhileThePortalIsSlow) {
  ASSERT_TRUE(portal_.owned());
  HostProcess host;
  ASSERT_TRUE(host.wait_for("ready", 40s)) << "the shell did not start";
  const auto deadline = std::chrono::steady_clock::now() + 40s;
  std::string uri = "loading";
  while ((uri == "loading" || uri == "about:blank") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    uri = host.request("loaded main").value_or("none");
  }
  EXPECT_EQ(uri, "murmurpad://localhost/");
  const std::optional<std::string> platform =
      host.request("await main window.__MURMURPAD__.invoke('get_platform', {})", 40s);
  EXPECT_EQ(json::parse(platform.value_or("null"), nullptr, false), json({{"ok", "linux"}}));
  EXPECT_EQ(host.quit(), 0) << "the shell host did not end cleanly";
}

}  // namespace
}  // namespace murmurpad::host::testing
