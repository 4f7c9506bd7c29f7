// The bubble window of the application on a 2880 x 1800 private desktop at scale 2 (1440 x 900
// points) with a 70-point panel: created hidden at the placement beside the panel, shown there
// without taking the focus from the application the user works in, and telling the page when
// the pointer rests on its content; sized as its page asks; offering a held-back text.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/pages/page_script_line.hpp"
#include "os/process.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/gtk_text_target.hpp"
#include "support/temp_home.hpp"
#include "support/xdotool.hpp"

namespace murmurpad {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

using testing::RootGeometry;

std::string run(const std::vector<std::string>& argv) {
  os::ProcessOptions options;
  options.timeout = 10s;
  auto result = os::run_process(argv, options);
  return result && result->success() ? result->stdout_data : std::string();
}

// Where the X window stands on the root window, in root pixels, as xwininfo reads it.
std::optional<RootGeometry> root_geometry(const std::string& window) {
  std::istringstream lines(run({"xwininfo", "-id", window}));
  RootGeometry g;
  int found = 0;
  for (std::string line; std::getline(lines, line);) {
    const auto value = [&](std::string_view key, int& into) {
      if (const auto at = line.find(key); at != std::string::npos) {
        into = std::stoi(line.substr(at + key.size()));
        ++found;
      }
    };
    value("Absolute upper-left X:", g.x);
    value("Absolute upper-left Y:", g.y);
    value("Width:", g.width);
    value("Height:", g.height);
  }
  return found == 4 ? std::optional(g) : std::nullopt;
}

// The X id of the first window with exactly this title, empty when there is none.
std::string window_named(const std::string& title) {
  std::istringstream ids(run({"xdotool", "search", "--name", "^" + title + "$"}));
  std::string id;
  ids >> id;
  return id;
}

// The window manager's active window as xprop prints it ("0x…"), empty when unreadable.
std::string active_window() {
  const std::string out = run({"xprop", "-root", "_NET_ACTIVE_WINDOW"});
  const auto at = out.find("# ");
  return at == std::string::npos ? std::string() : out.substr(at + 2, out.find_first_of(",\n", at) - at - 2);
}

// The application on a private desktop with a usable key, so that no main window comes forward
// at start, driven through the test host's request lines.
std::string lines_with(const std::string& text, const std::string& part) {
  std::istringstream lines(text);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(part) != std::string::npos) out += line + "\n";
  }
  return out;
}

// Turns this process's GTK main loop for `span` (the test's own windows, drawn and answering).
void turn_gtk_loop(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    while (gtk_events_pending()) gtk_main_iteration();
    std::this_thread::sleep_for(10ms);
  }
}

// The process of the window manager's active window, or -1.
pid_t active_window_pid() {
  const std::string pid = run({"xdotool", "getactivewindow", "getwindowpid"});
  return pid.empty() ? -1 : static_cast<pid_t>(std::atoi(pid.c_str()));
}

class BubbleAppTest : public ::testing::Test {
 protected:
  explicit BubbleAppTest(testing::DesktopOptions options) : desktop(options) {}

  testing::TempHome home;
  testing::DesktopSession desktop;
  testing::TempDir scratch;

  std::string log_text() const { return testing::daily_log_text(home.path()); }
  bool logged(const std::string& text) const { return log_text().find(text) != std::string::npos; }

  std::unique_ptr<testing::AppProcess> start_app(std::optional<std::string> gdk_scale = std::nullopt) {
    testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));
    testing::ScopedEnv scale{"GDK_SCALE", std::move(gdk_scale)};
    return std::make_unique<testing::AppProcess>(testing::kAppTestHost, std::vector<std::string>{},
                                                 scratch.path() / "app.out");
  }

  json script(testing::AppProcess& app, const std::string& label, const std::string& expression) {
    return testing::run_page_script(app, ++requests_, label, expression);
  }

  // The answer envelope of a command called from the bubble page: {"status":"ok","data":…} or
  // {"status":"error","error":…}.
  json call(testing::AppProcess& app, const std::string& command, const json& args = json::object()) {
    const json answer = script(app, "bubble", "window.__murmurpadProbe.call('" + command + "', " +
                                                  args.dump() + ")");
    return answer.contains("ok") ? answer["ok"] : answer;
  }

  static json ok(const json& data) { return {{"status", "ok"}, {"data", data}}; }

  void wait_for_bubble_page(testing::AppProcess& app) {
    ASSERT_TRUE(testing::eventually(
        [&] { return script(app, "bubble", "!!window.__murmurpadProbe && !!document.querySelector('[data-bubble]')") == json{{"ok", true}}; },
        40s, 100ms))
        << app.output();
  }

  bool event_seen(const testing::AppProcess& app, const std::string& line) const {
    return app.output().find("event " + line) != std::string::npos;
  }

  // How many event lines the application wrote that start with `line`.
  static std::size_t times_seen(const testing::AppProcess& app, const std::string& line) {
    const std::string out = app.output();
    const std::string start = "event " + line;
    std::size_t count = 0;
    for (auto at = out.find(start); at != std::string::npos; at = out.find(start, at + 1)) ++count;
    return count;
  }

  // Shows the bubble as the page asks for it, and answers its X window once it is shown.
  std::string show_bubble(testing::AppProcess& app) {
    wait_for_bubble_page(app);
    EXPECT_EQ(call(app, "show_floating_bubble"), ok(nullptr)) << app.output();
    EXPECT_TRUE(testing::eventually(
        [&] { return event_seen(app, R"(bubble-window-visibility {"visible":true})"); }, 15s, 50ms))
        << app.output();
    const std::string id = window_named("Murmurpad - Recording");
    EXPECT_FALSE(id.empty());
    return id;
  }

  std::string next_id() { return std::to_string(++requests_); }

 private:
  int requests_ = 0;
};

class BubbleDesktop : public BubbleAppTest {
 protected:
  BubbleDesktop() : BubbleAppTest(testing::DesktopOptions{.width = 2880, .height = 1800}) {}

  // A panel along one edge that reserves `thickness` root pixels, drawn by this process.
  GtkWidget* panel(bool bottom, int thickness) {
    EXPECT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DOCK);
    gtk_window_set_default_size(GTK_WINDOW(window), bottom ? 2880 : thickness,
                                bottom ? thickness : 1800);
    gtk_window_move(GTK_WINDOW(window), 0, bottom ? 1800 - thickness : 0);
    gtk_widget_realize(window);
    long strut[12] = {};
    if (bottom) {
      strut[3] = thickness;
      strut[11] = 2879;
    } else {
      strut[0] = thickness;
      strut[5] = 1799;
    }
    gdk_property_change(gtk_widget_get_window(window),
                        gdk_atom_intern("_NET_WM_STRUT_PARTIAL", FALSE),
                        gdk_atom_intern("CARDINAL", FALSE), 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(strut), 12);
    gtk_widget_show_all(window);
    turn_gtk_loop(500ms);
    return window;
  }

  std::unique_ptr<testing::AppProcess> start_scaled_app() { return start_app("2"); }

  void expect_created_at(const std::string& place) {
    const std::string line =
        "✅ [STARTUP] Bubble window created, focus steal consumed and restored at " + place;
    ASSERT_TRUE(testing::eventually([&] { return logged(line); }, 40s, 50ms)) << log_text();
  }
};

// 70 points of panel are 140 root pixels; the bubble is 320 x 170 points, 640 x 340 pixels.
TEST_F(BubbleDesktop, ABottomPanelLiftsTheBubbleAboveIt) {
  GtkWidget* bar = panel(true, 140);
  std::unique_ptr<testing::AppProcess> app = start_scaled_app();
  expect_created_at("(560, 643)");
  const std::string bubble = show_bubble(*app);
  EXPECT_EQ(root_geometry(bubble), (RootGeometry{1120, 1286, 640, 340})) << log_text();
  gtk_widget_destroy(bar);
}

TEST_F(BubbleDesktop, APanelOnTheLeftLeavesTheDefaultGap) {
  GtkWidget* bar = panel(false, 140);
  std::unique_ptr<testing::AppProcess> app = start_scaled_app();
  expect_created_at("(560, 713)");
  const std::string bubble = show_bubble(*app);
  EXPECT_EQ(root_geometry(bubble), (RootGeometry{1120, 1426, 640, 340})) << log_text();
  gtk_widget_destroy(bar);
}

// The panel going away changes the work area: the screen monitor puts the bubble back at the
// default gap, reading the size of the window it moves.
TEST_F(BubbleDesktop, ABubbleFollowsThePanelThatGoesAway) {
  GtkWidget* bar = panel(true, 140);
  std::unique_ptr<testing::AppProcess> app = start_scaled_app();
  expect_created_at("(560, 643)");
  EXPECT_TRUE(logged("🫧 Creating bubble window at startup")) << log_text();
  const std::string bubble = show_bubble(*app);
  ASSERT_EQ(root_geometry(bubble), (RootGeometry{1120, 1286, 640, 340})) << log_text();

  gtk_widget_destroy(bar);
  turn_gtk_loop(100ms);
  EXPECT_TRUE(testing::eventually(
      [&] { return root_geometry(bubble) == RootGeometry{1120, 1426, 640, 340}; }, 15s, 50ms))
      << log_text();
  EXPECT_TRUE(testing::eventually(
      [&] { return logged("🫧 [RESET] Floating bubble window repositioned to logical=(560.0, 713.0)"); },
      5s, 50ms))
      << log_text();
  const std::string reset = lines_with(log_text(), "[RESET]") + lines_with(log_text(), "Reading actual");
  EXPECT_NE(reset.find("Resetting floating bubble window position to default placement"), std::string::npos)
      << reset;
  EXPECT_NE(reset.find("Reading actual width: 640px / 2.00 = 320.0 logical"), std::string::npos) << reset;
  EXPECT_NE(reset.find("Reading actual height: 340px / 2.00 = 170.0 logical"), std::string::npos) << reset;
}

// The window manager's active window while the application starts and shows its bubble, and
// what the pointer does over the bubble: a focused window of another program stays active, and
// the page hears of the pointer on and off the content.
TEST_F(BubbleDesktop, TheBubbleKeepsTheFocusElsewhereAndHearsThePointer) {
  GtkWidget* bar = panel(true, 140);
  testing::GtkTextTarget target(false);
  ASSERT_TRUE(target.focus("entry"));
  ASSERT_TRUE(testing::eventually([&] { return active_window_pid() == target.pid(); }, 10s, 50ms));
  const std::string target_window = active_window();
  ASSERT_FALSE(target_window.empty());
  // The target spreads under the place of the bubble (1120..1760 x 1286..1626 root pixels).
  testing::xdotool({"windowsize", target_window, "1200", "600"});
  testing::xdotool({"windowmove", target_window, "900", "1040"});

  std::unique_ptr<testing::AppProcess> app = start_scaled_app();
  expect_created_at("(560, 643)");
  // The start-up flash left the target in front.
  const std::string front = "Frontmost app: '";
  const std::string log = log_text();
  const auto before = log.find("🎯 [STARTUP] BEFORE bubble creation - " + front);
  const auto after = log.find("🎯 [STARTUP] AFTER bubble hide - " + front);
  ASSERT_NE(before, std::string::npos) << log;
  ASSERT_NE(after, std::string::npos) << log;
  const auto front_of = [&](std::size_t at) {
    const auto from = log.find(front, at) + front.size();
    return log.substr(from, log.find('\n', from) - from);
  };
  EXPECT_EQ(front_of(before), front_of(after));
  EXPECT_NE(front_of(after).find("window: 'Text output target'"), std::string::npos) << front_of(after);

  // Whatever the main page brought forward at start goes away; the target is in front again.
  wait_for_bubble_page(*app);
  EXPECT_EQ(call(*app, "hide_main_window"), ok(nullptr));
  ASSERT_TRUE(target.focus("entry"));
  ASSERT_TRUE(testing::eventually([&] { return active_window() == target_window; }, 10s, 50ms));
  testing::AppProcess spy("/usr/bin/xprop", {"-root", "-spy", "_NET_ACTIVE_WINDOW"},
                          scratch.path() / "active.out");
  const std::string bubble = show_bubble(*app);
  ASSERT_EQ(root_geometry(bubble), (RootGeometry{1120, 1286, 640, 340}));
  // A floating indicator to the window manager: a utility window, above the others and in no
  // taskbar or pager.
  const std::string hints = run({"xprop", "-id", bubble, "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE"});
  for (const char* hint : {"_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_STATE_ABOVE",
                           "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
    EXPECT_NE(hints.find(hint), std::string::npos) << hint << " in " << hints;
  }
  const std::optional<RootGeometry> below = root_geometry(target_window);
  ASSERT_TRUE(below);
  // On the drawn content at the bottom of the bubble, over the target.
  const int x = 1440;
  const int y = 1600;
  ASSERT_TRUE(below->holds(x, y)) << "the target stands at " << *below;
  EXPECT_TRUE(desktop.screenshot(scratch.path() / "shown.png"));

  testing::xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  EXPECT_TRUE(testing::eventually(
      [&] { return event_seen(*app, R"(bubble-hover-state {"hovering":true,"opacity":1.0})"); },
      10s, 50ms))
      << app->output();
  testing::xdotool({"mousemove", "200", "200"});
  EXPECT_TRUE(testing::eventually(
      [&] { return event_seen(*app, R"(bubble-hover-state {"hovering":false,"opacity":0.9})"); },
      10s, 50ms))
      << app->output();

  std::this_thread::sleep_for(300ms);  // time for a late focus change to show
  const std::string out = app->output();
  EXPECT_EQ(times_seen(*app, "bubble-hover-state "), 2U) << out;
  EXPECT_EQ(active_window(), target_window) << run({"xprop", "-id", active_window(), "WM_NAME", "WM_CLASS"});
  std::istringstream changes(testing::read_file(scratch.path() / "active.out").value_or(""));
  for (std::string line; std::getline(changes, line);) {
    EXPECT_NE(line.find("# " + target_window), std::string::npos) << "the active window became " << line;
  }
  gtk_widget_destroy(bar);
}

// This desktop has no compositing manager: the see-through part of the bubble's window would be
// drawn black. Showing the bubble changes only the pixels of the page's box, at the window's
// lower edge; hiding it gives the window beneath all of its pixels back.
TEST_F(BubbleDesktop, WithoutACompositorOnlyTheBubblesBoxIsDrawn) {
  GtkWidget* bar = panel(true, 140);
  // A light window of this process under the bubble's place, so that black would show.
  GtkWidget* beneath = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(beneath), 1400, 700);
  gtk_window_move(GTK_WINDOW(beneath), 740, 960);
  gtk_widget_show_all(beneath);
  std::unique_ptr<testing::AppProcess> app = start_scaled_app();
  expect_created_at("(560, 643)");
  wait_for_bubble_page(*app);
  EXPECT_EQ(call(*app, "hide_main_window"), ok(nullptr));
  gtk_window_present(GTK_WINDOW(beneath));
  turn_gtk_loop(1s);
  const std::filesystem::path before = scratch.path() / "before.png";
  ASSERT_TRUE(desktop.screenshot(before));

  const std::string bubble = show_bubble(*app);
  const std::optional<RootGeometry> window = root_geometry(bubble);
  ASSERT_EQ(window, (RootGeometry{1120, 1286, 640, 340}));
  const json box = script(*app, "bubble",
                          "(() => { const b = document.querySelector('[data-bubble]').getBoundingClientRect();"
                          " return [Math.round(b.width), Math.round(b.height)]; })()");
  ASSERT_TRUE(box.contains("ok")) << box;
  // Points of the page, two pixels each at this scale.
  const RootGeometry drawn{window->x + window->width / 2 - box["ok"][0].get<int>(),
                           window->y + window->height - 2 * box["ok"][1].get<int>(),
                           2 * box["ok"][0].get<int>(), 2 * box["ok"][1].get<int>()};
  ASSERT_LT(drawn.height, window->height) << "the box fills the window: nothing to tell apart";
  turn_gtk_loop(1s);
  const std::filesystem::path after = scratch.path() / "after.png";
  ASSERT_TRUE(desktop.screenshot(after));

  const std::optional<RootGeometry> changed = testing::changed_area(before, after);
  ASSERT_TRUE(changed) << "showing the bubble changed nothing";
  EXPECT_GE(changed->x, drawn.x - 2) << *changed << " outside " << drawn;
  EXPECT_GE(changed->y, drawn.y - 2) << *changed << " outside " << drawn;
  EXPECT_LE(changed->x + changed->width, drawn.x + drawn.width + 2) << *changed << " outside " << drawn;
  EXPECT_LE(changed->y + changed->height, drawn.y + drawn.height + 2) << *changed << " outside " << drawn;
  // The window's top centre, above the box, still shows the window beneath.
  EXPECT_EQ(testing::pixel_colour(after, window->x + window->width / 2, window->y + 4),
            testing::pixel_colour(before, window->x + window->width / 2, window->y + 4));

  // Hidden again, the bubble leaves nothing of itself over the window beneath.
  EXPECT_EQ(call(*app, "hide_floating_bubble"), ok(nullptr));
  ASSERT_TRUE(testing::eventually(
      [&] { return event_seen(*app, R"(bubble-window-visibility {"visible":false)"); }, 15s, 50ms))
      << app->output();
  const std::filesystem::path hidden = scratch.path() / "hidden.png";
  std::optional<RootGeometry> left;
  EXPECT_TRUE(testing::eventually(
      [&] {
        turn_gtk_loop(100ms);
        return desktop.screenshot(hidden) && !(left = testing::changed_area(before, hidden));
      },
      10s, 100ms))
      << "still drawn after the bubble hid: " << left.value_or(RootGeometry{});
  gtk_widget_destroy(beneath);
  gtk_widget_destroy(bar);
}

// A window of this process beneath the bubble's place, counting the pointer's presses and wheel
// steps on it.
struct ClickCounter {
  GtkWidget* window = nullptr;
  int presses = 0;
};

gboolean count_press(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer counter) {
  ++static_cast<ClickCounter*>(counter)->presses;
  return TRUE;
}

// Clicks on the shown bubble reach the window beneath it, through the window manager's frame
// around the bubble too, again after the bubble was hidden and shown (a new frame) and after it
// grew; while the bubble takes the pointer (a decision waits on it), they stay with the bubble.
TEST_F(BubbleDesktop, ClicksOnTheShownBubbleReachTheWindowBeneath) {
  GtkWidget* bar = panel(true, 140);
  ClickCounter counter;
  counter.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(counter.window), "Click counter");
  gtk_window_set_default_size(GTK_WINDOW(counter.window), 1200, 600);
  gtk_widget_add_events(counter.window, GDK_BUTTON_PRESS_MASK | GDK_SCROLL_MASK);
  g_signal_connect(counter.window, "button-press-event", G_CALLBACK(count_press), &counter);
  g_signal_connect(counter.window, "scroll-event", G_CALLBACK(count_press), &counter);
  gtk_widget_show_all(counter.window);
  turn_gtk_loop(500ms);
  const std::string beneath = window_named("Click counter");
  ASSERT_FALSE(beneath.empty());
  testing::xdotool({"windowmove", beneath, "900", "1040"});
  turn_gtk_loop(300ms);
  const std::optional<RootGeometry> below = root_geometry(beneath);
  ASSERT_TRUE(below);
  // On the drawn content at the bottom of the bubble (1120..1760 x 1286..1626 root pixels).
  const int x = 1440;
  const int y = 1600;
  ASSERT_TRUE(below->holds(x, y)) << "the counter stands at " << *below;
  const auto presses_after_click = [&](const char* button = "1") {
    testing::xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", button});
    turn_gtk_loop(400ms);
    return counter.presses;
  };
  // Nothing covers the counter yet.
  ASSERT_EQ(presses_after_click(), 1);
  ASSERT_EQ(presses_after_click("4"), 2);

  std::unique_ptr<testing::AppProcess> app = start_scaled_app();
  expect_created_at("(560, 643)");
  wait_for_bubble_page(*app);
  EXPECT_EQ(call(*app, "hide_main_window"), ok(nullptr));
  const std::string bubble = show_bubble(*app);
  ASSERT_EQ(root_geometry(bubble), (RootGeometry{1120, 1286, 640, 340}));
  EXPECT_EQ(presses_after_click(), 3);

  EXPECT_EQ(call(*app, "set_bubble_click_through", {{"enabled", false}}), ok(nullptr));
  turn_gtk_loop(200ms);
  // A wheel step: a primary press on the bubble's drag region would start moving it, and the
  // middle button starts a recording.
  EXPECT_EQ(presses_after_click("4"), 3);
  EXPECT_EQ(call(*app, "set_bubble_click_through", {{"enabled", true}}), ok(nullptr));
  turn_gtk_loop(200ms);
  EXPECT_EQ(presses_after_click(), 4);

  EXPECT_EQ(call(*app, "hide_floating_bubble"), ok(nullptr));
  ASSERT_TRUE(testing::eventually(
      [&] { return event_seen(*app, R"(bubble-window-visibility {"visible":false)"); }, 15s, 50ms))
      << app->output();
  EXPECT_EQ(call(*app, "show_floating_bubble"), ok(nullptr));
  ASSERT_TRUE(testing::eventually(
      [&] { return times_seen(*app, R"(bubble-window-visibility {"visible":true})") == 2; }, 15s,
      50ms))
      << app->output();
  turn_gtk_loop(300ms);
  EXPECT_EQ(presses_after_click(), 5);

  // A taller page: the window manager's frame grows with the window and lets clicks through still.
  EXPECT_EQ(call(*app, "update_bubble_window_size", {{"height", 200}}), ok(nullptr));
  ASSERT_TRUE(testing::eventually(
      [&] { return root_geometry(bubble) == RootGeometry{1120, 1226, 640, 400}; }, 10s, 50ms));
  turn_gtk_loop(300ms);
  EXPECT_EQ(presses_after_click(), 6);
  gtk_widget_destroy(counter.window);
  gtk_widget_destroy(bar);
}

// The page asks for the height its content needs (and a width); the window takes it within 90 %
// of its monitor and stands where the placement puts a bubble of that height. X takes no side
// beyond 32767 pixels: such a size fails and leaves the window as it was.
TEST_F(BubbleDesktop, TheBubbleTakesTheSizeThePageAsksForWithinItsMonitor) {
  GtkWidget* bar = panel(true, 140);
  std::unique_ptr<testing::AppProcess> app = start_scaled_app();
  expect_created_at("(560, 643)");
  const std::string bubble = show_bubble(*app);
  struct Case {
    json args;
    std::string failure;  // the start of the error, empty when the resize succeeds
    RootGeometry window;
    std::string logged;
    bool placed = true;  // false: only the size is compared
  };
  // The window's bottom stands 813 points down; y = 813 - height, x centres the width on 1440.
  const Case cases[] = {
      {{{"height", 200}}, "", {1120, 1226, 640, 400}, ""},
      {{{"height", 2000}}, "", {1120, 6, 640, 1620},
       "📐 [RESIZE] Clamping target_height from 2000 to 810"},
      {{{"height", 0.5}}, "", {1120, 1624, 640, 2}, "", false},
      {{{"height", 200}, {"width", 1000}}, "", {440, 1226, 2000, 400}, ""},
      {{{"height", 200}, {"width", 20000}}, "Failed to resize bubble window: ", {440, 1226, 2000, 400},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const json answer = call(*app, "update_bubble_window_size", c.args);
    if (c.failure.empty()) {
      EXPECT_EQ(answer, ok(nullptr));
    } else {
      EXPECT_EQ(answer.value("status", ""), "error") << answer;
      EXPECT_EQ(answer.value("error", "").rfind(c.failure, 0), 0U) << answer;
    }
    std::optional<RootGeometry> now;
    EXPECT_TRUE(testing::eventually(
        [&] {
          now = root_geometry(bubble);
          if (!c.placed && now) return now->width == c.window.width && now->height == c.window.height;
          return now == c.window;
        },
        10s, 100ms))
        << (now ? ::testing::PrintToString(*now) : "no geometry") << "\n"
        << lines_with(log_text(), "[RESIZE]");
    if (!c.logged.empty()) {
      EXPECT_TRUE(logged(c.logged)) << log_text();
    }
  }
  // Every line of a resize carries the command's trace, so one resize can be read apart from
  // the next.
  const std::string resized = lines_with(log_text(), "[RESIZE]");
  EXPECT_NE(resized, "");
  EXPECT_EQ(lines_with(resized, "trace{span_name=update_bubble_window_size request_id="), resized);
  gtk_widget_destroy(bar);
}

// A text the focus gate held back: the bubble offers it; a copy takes it once, a retry types it
// only where text can go, and an output held back while a retry types survives that retry.
class PendingOutputDesktop : public BubbleAppTest {
 protected:
  PendingOutputDesktop() : BubbleAppTest(testing::DesktopOptions{.accessibility_bus = true}) {}

  void hold(testing::AppProcess& app, const std::string& session, const std::string& reason,
            const std::string& text) {
    const std::string id = next_id();
    app.send_line(id + " hold " + session + " " + reason + " " + json(text).dump());
    ASSERT_TRUE(testing::eventually(
        [&] { return app.output().find("answer " + id + " done") != std::string::npos; }, 10s, 20ms))
        << app.output();
  }

  static json pending(const std::string& session, const std::string& text, const std::string& reason) {
    return {{"hasPending", true}, {"sessionId", session}, {"text", text}, {"reason", reason}};
  }

  void focus(testing::GtkTextTarget& target, const std::string& widget) {
    ASSERT_TRUE(target.focus(widget));
    ASSERT_TRUE(testing::eventually([&] { return active_window_pid() == target.pid(); }, 10s, 50ms));
  }
};

constexpr std::string_view kFirst = "3f2b8c1e-6d4a-4e5f-9a7b-1c2d3e4f5a6b";
constexpr std::string_view kSecond = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";

TEST_F(PendingOutputDesktop, AHeldBackTextIsCopiedOnceAndRetriedOnlyIntoATextField) {
  std::unique_ptr<testing::AppProcess> app = start_app();
  wait_for_bubble_page(*app);
  testing::GtkTextTarget target;
  focus(target, "button");

  hold(*app, std::string(kFirst), "not_editable", "held back words");
  EXPECT_EQ(call(*app, "get_pending_output"),
            ok(pending(std::string(kFirst), "held back words", "not_editable")));
  EXPECT_TRUE(testing::eventually(
      [&] {
        return script(*app, "bubble", "document.querySelector('[data-pending-output] textarea')?.value ?? null") ==
               json{{"ok", "held back words"}};
      },
      15s, 100ms));
  EXPECT_TRUE(desktop.screenshot(scratch.path() / "pending.png"));

  EXPECT_EQ(call(*app, "retry_pending_output"), ok(false));
  EXPECT_TRUE(logged("⏸️ Retry failed: focus still invalid (not_editable)")) << log_text();
  EXPECT_EQ(call(*app, "get_pending_output"),
            ok(pending(std::string(kFirst), "held back words", "not_editable")));

  EXPECT_EQ(call(*app, "copy_pending_output"), ok(true));
  EXPECT_EQ(target.clipboard(), "held back words");
  EXPECT_EQ(call(*app, "copy_pending_output"), ok(false));
  EXPECT_EQ(call(*app, "get_pending_output").value("data", json())["hasPending"], false);

  hold(*app, std::string(kSecond), "focus_lost", "a line\n");
  focus(target, "view");
  EXPECT_EQ(call(*app, "retry_pending_output"), ok(true)) << log_text();
  EXPECT_TRUE(testing::eventually([&] { return target.text("view") == "a line\n"; }, 10s, 50ms))
      << "the view holds «" << target.text("view").value_or("?") << "»";
  EXPECT_EQ(call(*app, "get_pending_output").value("data", json())["hasPending"], false);
}

TEST_F(PendingOutputDesktop, AnOutputHeldBackWhileARetryTypesSurvivesTheRetry) {
  // Typed key by key, so that the retry takes a while.
  testing::write_file(home.data_dir() / "disable_clipboard.txt", "true");
  std::unique_ptr<testing::AppProcess> app = start_app();
  wait_for_bubble_page(*app);
  testing::GtkTextTarget target;
  focus(target, "view");
  std::string long_text;
  while (long_text.size() < 400) long_text += "words typed one by one ";
  hold(*app, std::string(kFirst), "focus_lost", long_text);

  const std::string retry = next_id();
  app->send_line(retry + " script bubble window.__murmurpadProbe.call('retry_pending_output')");
  ASSERT_TRUE(testing::eventually([&] { return !target.text("view").value_or("").empty(); }, 15s, 5ms));
  hold(*app, std::string(kSecond), "not_editable", "newer words");
  const std::size_t typed_when_held = target.text("view").value_or("").size();
  ASSERT_LT(typed_when_held, long_text.size()) << "the retry ended before the newer output came";

  ASSERT_TRUE(testing::eventually(
      [&] { return app->output().find("answer " + retry + " ") != std::string::npos; }, 30s, 50ms));
  const std::string out = app->output();
  const auto answered = out.find("answer " + retry + " ");
  const std::size_t answer_at = answered + ("answer " + retry + " ").size();
  EXPECT_EQ(json::parse(out.substr(answer_at, out.find('\n', answer_at) - answer_at), nullptr, false),
            json({{"ok", ok(true)}}));
  EXPECT_TRUE(testing::eventually([&] { return target.text("view") == long_text; }, 10s, 50ms))
      << "the view holds «" << target.text("view").value_or("?") << "»";
  EXPECT_EQ(call(*app, "get_pending_output"),
            ok(pending(std::string(kSecond), "newer words", "not_editable")));
}

}  // namespace
}  // namespace murmurpad

namespace murmurpad {
namespace {

// Counts the pixels of a part of a screenshot for which ImageMagick's `fx` expression is true.
long pixels_where(const std::filesystem::path& png, const RootGeometry& area,
                  const std::string& fx) {
  const std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                           std::to_string(area.x) + "+" + std::to_string(area.y);
  const std::string out = run({"convert", png.string(), "-crop", crop, "+repage", "-fx", fx,
                               "-format", "%[fx:round(mean*w*h)]", "info:"});
  return out.empty() ? -1 : std::atol(out.c_str());
}

constexpr const char* kBlack = "(r<0.06 && g<0.06 && b<0.06) ? 1 : 0";
// The recording waveform's green bars, also where a compositor mixes in the desktop beneath.
constexpr const char* kGreen = "(g-r>0.2 && g-b>0.1) ? 1 : 0";

// The bubble in each of its states, on the painting mode the application chooses for this
// machine, on a screen with and without a compositing manager: what the page draws reaches the
// screen (a pill that stays black shows nothing of its state).
class BubbleStatesDesktop : public BubbleAppTest, public ::testing::WithParamInterface<bool> {
 protected:
  BubbleStatesDesktop() : BubbleAppTest(testing::DesktopOptions{.compositor = GetParam()}) {}

  void emit(testing::AppProcess& app, const std::string& name, const json& payload) {
    const std::string id = next_id();
    app.send_line(id + " emit " + name + " " + payload.dump());
    ASSERT_TRUE(testing::eventually(
        [&] { return app.output().find("answer " + id + " done") != std::string::npos; }, 10s,
        20ms))
        << app.output();
  }

  // Where an element of the bubble page stands on the screen, in root pixels.
  std::optional<RootGeometry> on_screen(testing::AppProcess& app, const std::string& window,
                                        const std::string& selector) {
    const json box = script(app, "bubble",
                            "(() => { const e = document.querySelector('" + selector +
                                "'); if (!e) return null; const b = e.getBoundingClientRect();"
                                " return [b.x, b.y, b.width, b.height].map(Math.round); })()");
    const std::optional<RootGeometry> placed = root_geometry(window);
    if (!placed || !box.contains("ok") || !box["ok"].is_array()) return std::nullopt;
    return RootGeometry{placed->x + box["ok"][0].get<int>(), placed->y + box["ok"][1].get<int>(),
                        box["ok"][2].get<int>(), box["ok"][3].get<int>()};
  }

  // Waits until the screenshot's part answers `drawn`; keeps the last screenshot at `png`.
  bool shows(const std::filesystem::path& png, const std::function<bool()>& drawn) {
    return testing::eventually([&] { return desktop.screenshot(png) && drawn(); }, 20s, 250ms);
  }
};

TEST_P(BubbleStatesDesktop, EveryStateOfTheBubbleShowsItsContent) {
  std::unique_ptr<testing::AppProcess> app = start_app();
  wait_for_bubble_page(*app);
  EXPECT_EQ(call(*app, "hide_main_window"), ok(nullptr));
  const std::string window = show_bubble(*app);
  const std::string session = std::string(kFirst);
  const std::filesystem::path png = scratch.path() / (GetParam() ? "composited-" : "plain-");

  // Recording, with the microphone's level coming in: the waveform's green bars.
  emit(*app, "recording-started", {{"session_id", session}});
  std::optional<RootGeometry> wave;
  ASSERT_TRUE(testing::eventually(
      [&] { return (wave = on_screen(*app, window, "[data-waveform]")) && wave->width > 0; }, 10s,
      100ms));
  long green = 0;
  EXPECT_TRUE(shows(png.string() + "recording.png",
                    [&] {
                      for (int i = 0; i < 6; ++i) emit(*app, "audio-level", {{"level", 0.6}});
                      green = pixels_where(png.string() + "recording.png", *wave, kGreen);
                      return green > wave->width * wave->height / 20;
                    }))
      << "green pixels of the waveform: " << green << " in " << *wave;

  // Transcribing: the pill is drawn in its own colours, not as a black shape.
  emit(*app, "bubble-phase", {{"session_id", session}, {"phase", "Transcribing"}});
  std::optional<RootGeometry> box = on_screen(*app, window, "[data-bubble]");
  ASSERT_TRUE(box);
  long black = 0;
  EXPECT_TRUE(shows(png.string() + "transcribing.png",
                    [&] {
                      black = pixels_where(png.string() + "transcribing.png", *box, kBlack);
                      return black >= 0 && black < box->width * box->height / 10;
                    }))
      << "black pixels of the pill: " << black << " in " << *box;

  // An error that waits for the user: both of its buttons are drawn, labels and all.
  emit(*app, "clickable-bubble",
       {{"sessionId", session},
        {"text", "Invalid API key. Please check in Settings."},
        {"reason", "error"},
        {"action", {{"command", "open_api_settings"}, {"labelKey", "action.open_api_settings"}}}});
  ASSERT_TRUE(testing::eventually(
      [&] {
        return script(*app, "bubble",
                      "document.querySelectorAll('[data-pending-output] button').length") ==
               json{{"ok", 2}};
      },
      10s, 100ms));
  for (const char* button : {"button:first-of-type", "button:last-of-type"}) {
    SCOPED_TRACE(button);
    const std::optional<RootGeometry> area =
        on_screen(*app, window, std::string("[data-pending-output] ") + button);
    ASSERT_TRUE(area);
    const std::filesystem::path shot = png.string() + "error.png";
    long dark = 0;
    long light = 0;
    EXPECT_TRUE(shows(shot,
                      [&] {
                        black = pixels_where(shot, *area, kBlack);
                        dark = pixels_where(shot, *area, "(r+g+b<1.2) ? 1 : 0");
                        light = pixels_where(shot, *area, "(r+g+b>2.4) ? 1 : 0");
                        // The label's strokes on the pill's ground, one dark and the other light in
                        // either theme.
                        return black < area->width * area->height / 4 && dark > 10 && light > 10;
                      }))
        << "in " << *area << ": " << black << " black, " << dark << " dark, " << light << " light";
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, BubbleStatesDesktop, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& screen) {
                           return screen.param ? std::string("Composited") : std::string("Plain");
                         });

}  // namespace
}  // namespace murmurpad
