// The bubble page in the real application: what it shows of a recording, its transcript and its
// phases, the held polish decision that Enter accepts, and the Undo of words just learned.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "os/process.hpp"
#include "page_desktop_fixture.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/http_stand_in.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"
#include "support/tray_host_stand_in.hpp"
#include "support/xdotool.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::string_view kDecided = "5d6e7f80-1a2b-4c3d-8e9f-0a1b2c3d4e5f";
constexpr std::string_view kUndecided = "6e7f8091-2b3c-4d4e-9f0a-1b2c3d4e5f60";

// The application with a usable key (so that no main window comes forward) beside a sound
// server with a microphone and a speech service stand-in.
class BubblePageDesktop : public testing::PageDesktopFixture {
 protected:
  // A desktop with a tray: the main window stays hidden, so no text field is in front.
  testing::TrayHostStandIn tray_host;
  testing::PulseSession pulse;
  testing::HttpStandIn service;
  std::optional<testing::ScopedEnv> groq_url;

  std::unique_ptr<testing::AppProcess> start_app() {
    pulse.add_speakers_and_microphone();
    service.on("POST", "/openai/v1/audio/transcriptions",
               testing::StandInReply::json(R"({"text":"ok"})"));
    groq_url.emplace("MURMURPAD_GROQ_BASE_URL", service.base_url());
    testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));
    auto app = std::make_unique<testing::AppProcess>(
        testing::kAppTestHost, std::vector<std::string>{}, scratch.path() / "app.out");
    EXPECT_EQ(settle(*app, "bubble", "!!document.querySelector('[data-bubble]')", true, 40s),
              json({{"ok", true}}))
        << app->output();
    return app;
  }

  json bubble(testing::AppProcess& app, const std::string& expression, const json& expected) {
    return settle(app, "bubble", expression, expected);
  }

  json call(testing::AppProcess& app, const std::string& command,
            const json& args = json::object()) {
    return script(app, "bubble",
                  "window.__murmurpadProbe.call('" + command + "', " + args.dump() + ")");
  }

  // Stores a polish decision for `session` in the back end, as the output stage does when the
  // similarity check refuses a polish.
  void hold_polish(testing::AppProcess& app, std::string_view session) {
    const std::string id = "p" + std::string(session);
    app.send_line(id + " polish " + std::string(session) +
                  R"( {"final":"the words as said","polished":"The words, polished."})");
    ASSERT_TRUE(wait_for(
        [&] { return app.output().find("answer " + id + " done") != std::string::npos; }, 10s));
  }

  // The bubble's lines in the daily log: each is written once for the file, and again for the
  // console when no other line of the bubble went there within the last moment.
  std::size_t log_count(const std::string& text) const {
    std::istringstream log(testing::daily_log_text(home.path()));
    std::size_t count = 0;
    for (std::string line; std::getline(log, line);) {
      if (line.find("murmurpad::file_only: ") != std::string::npos &&
          line.find(text) != std::string::npos) {
        ++count;
      }
    }
    return count;
  }

  void snap(const std::string& name) {
    EXPECT_TRUE(desktop.screenshot(scratch.path() / (name + ".png")));
  }

  // Holds the default recording shortcut down; answers the session of the recording it starts.
  std::string start_recording(testing::AppProcess& app) {
    testing::xdotool({"keydown", "ctrl+alt+space"});
    std::string session;
    EXPECT_TRUE(wait_for(
        [&] {
          const std::string out = app.output();
          const auto at = out.find("event recording-started ");
          if (at == std::string::npos) return false;
          const auto line = out.substr(at + 24, out.find('\n', at) - at - 24);
          const json payload = json::parse(line, nullptr, false);
          if (!payload.is_object() || !payload.value("session_id", json()).is_string())
            return false;
          session = payload["session_id"];
          return true;
        },
        15s))
        << app.output();
    return session;
  }
};

constexpr std::string_view kStatus = "document.querySelector('[data-bubble]').dataset.status";
constexpr std::string_view kLines =
    "[...document.querySelectorAll('[data-line]')].map((p) => p.textContent)";

json update(const std::string& session, const std::string& text, const json& error) {
  return {{"text", text},
          {"is_final", false},
          {"timestamp", 1765870000000LL},
          {"display_in_bubble", true},
          {"session_id", session},
          {"provider_id", nullptr},
          {"model", nullptr},
          {"lines", nullptr},
          {"error", error}};
}

// A real recording (the default shortcut held) keeps the back end's session count up, so the
// page's idle check leaves the bubble shown while the test sends it the session's events.
TEST_F(BubblePageDesktop, TheBubbleShowsTheRecordingItsLastFiveLinesAndThePolishing) {
  std::unique_ptr<testing::AppProcess> app = start_app();
  ASSERT_TRUE(wait_for(
      [&] {
        return testing::daily_log_text(home.path()).find("✅ Screen monitor initialized") !=
               std::string::npos;
      },
      30s));
  const std::string session = start_recording(*app);
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(bubble(*app, std::string(kStatus), "recording"), json({{"ok", "recording"}}));
  EXPECT_EQ(script(*app, "bubble", "document.querySelector('[data-bubble]').dataset.visible"),
            json({{"ok", "true"}}));
  snap("recording");

  emit(*app, "transcription-update",
       update(session, "one\ntwo\nthree\nfour\n\nfive\nsix\n  seven  ", nullptr));
  const json last_five = {"three", "four", "five", "six", "seven"};
  EXPECT_EQ(bubble(*app, std::string(kLines), last_five), json({{"ok", last_five}}));
  snap("transcript");

  // A lasting error shows; a passing one (a time-out of the service) is not shown and leaves the
  // text as it was.
  emit(*app, "transcription-update",
       update(session, "one\ntwo\nthree\nfour\nfive\nsix\nseven", "Quota used up"));
  EXPECT_EQ(
      bubble(*app, "document.querySelector('[data-error]')?.textContent ?? null", "Quota used up"),
      json({{"ok", "Quota used up"}}));
  emit(*app, "transcription-update",
       update(session, "other words", "rpc error: Deadline Exceeded"));
  EXPECT_EQ(bubble(*app, "document.querySelector('[data-error]') === null", true),
            json({{"ok", true}}));
  EXPECT_EQ(script(*app, "bubble", std::string(kLines)), json({{"ok", last_five}}));

  // The status and its icon are read together, in one expression waited for until both hold.
  emit(*app, "bubble-phase", {{"phase", "Polishing"}, {"session_id", session}});
  const json polishing = {"polishing", true};
  const std::string polishing_icon =
      "!!document.querySelector('[data-status-row] [data-status-icon=polishing]')";
  EXPECT_EQ(bubble(*app, "[" + std::string(kStatus) + ", " + polishing_icon + "]", polishing),
            json({{"ok", polishing}}))
      << app->output();
  snap("polishing");
  testing::xdotool({"keyup", "ctrl+alt+space"});
}

// Enter accepts the polish the bubble holds for a decision: the back end takes the decision of
// that session. An answer other than true keeps the decision and starts its countdown again.
TEST_F(BubblePageDesktop, EnterAcceptsAHeldPolishDecision) {
  std::unique_ptr<testing::AppProcess> app = start_app();
  EXPECT_EQ(call(*app, "show_floating_bubble"),
            json({{"ok", {{"status", "ok"}, {"data", nullptr}}}}));
  hold_polish(*app, kDecided);
  const auto rejected = [](std::string_view session) {
    return json{{"session_id", session},
                {"rejected_text", "The words, polished."},
                {"similarity_score", 0.42},
                {"similarity_threshold", 0.8}};
  };
  emit(*app, "bubble-polish-rejected", rejected(kDecided));
  EXPECT_EQ(bubble(*app, std::string(kStatus), "polish-rejected"),
            json({{"ok", "polish-rejected"}}));
  EXPECT_EQ(
      script(*app, "bubble", "document.querySelector('[data-polish-scores]')?.textContent ?? null"),
      json({{"ok", "42% < 80%"}}));
  snap("polish-decision");
  emit(*app, "enter-key-pressed", json::object());
  EXPECT_EQ(bubble(*app, "document.querySelector('[data-polish-decision]') === null", true),
            json({{"ok", true}}));
  // The accepted polish goes out, and with no text field in front the bubble holds it back (that
  // view takes the place of any decision): dismissed, it leaves the bubble to the next one.
  EXPECT_EQ(bubble(*app, std::string(kStatus), "pending-output"), json({{"ok", "pending-output"}}));
  EXPECT_EQ(call(*app, "dismiss_pending_output"),
            json({{"ok", {{"status", "ok"}, {"data", nullptr}}}}));

  // No decision is left in the back end: the answer is false. The pointer rests on the bubble,
  // so the countdown holds still until it leaves.
  const std::string none = "[POLISH-REJECTED] No pending polish decision found";
  emit(*app, "bubble-polish-rejected", rejected(kUndecided));
  EXPECT_EQ(bubble(*app, "document.querySelector('[data-polish-decision]') !== null", true),
            json({{"ok", true}}));
  emit(*app, "bubble-hover-state", {{"hovering", true}, {"opacity", 1.0}});
  emit(*app, "enter-key-pressed", json::object());
  EXPECT_TRUE(wait_for([&] { return log_count(none) == 1; }, 15s))
      << testing::daily_log_text(home.path());
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(log_count(none), 1U) << "the countdown ran while the pointer rested on the bubble";
  EXPECT_EQ(script(*app, "bubble", std::string(kStatus)), json({{"ok", "polish-rejected"}}));
  EXPECT_EQ(script(*app, "bubble", "document.querySelector('[data-polish-decision]') !== null"),
            json({{"ok", true}}));
}

// Undo of words just learned takes them out of the vocabulary, also where a line writes a rule
// with "→" or in other letters, and tells the other window.
TEST_F(BubblePageDesktop, UndoTakesTheLearnedWordsOutOfTheVocabulary) {
  std::unique_ptr<testing::AppProcess> app = start_app();
  const std::string vocabulary = "Kubernetes\nteh → the\nTEH -> THE\n\"kubernetes\",\nkeep me\nthe";
  EXPECT_EQ(call(*app, "save_vocabulary", {{"vocabulary", vocabulary}}),
            json({{"ok", {{"status", "ok"}, {"data", "Vocabulary saved successfully"}}}}));
  EXPECT_EQ(
      script(
          *app, "main",
          "(window.__murmurpadVocabulary = [], window.__MURMURPAD__.listen('vocabulary-updated', "
          "(m) => window.__murmurpadVocabulary.push(m.payload)).then(() => true))"),
      json({{"ok", true}}));

  emit(*app, "vocabulary-added", {{"terms", {"kubernetes", "teh -> the"}}});
  EXPECT_EQ(bubble(*app, "!!document.querySelector('[data-vocab-toast] button')", true),
            json({{"ok", true}}));
  snap("vocabulary-toast");
  EXPECT_EQ(
      script(*app, "bubble", "(document.querySelector('[data-vocab-toast] button').click(), true)"),
      json({{"ok", true}}));
  EXPECT_EQ(settle(*app, "main", "window.__murmurpadVocabulary", json::array({"keep me\nthe"})),
            json({{"ok", json::array({"keep me\nthe"})}}));
  EXPECT_EQ(call(*app, "get_vocabulary"),
            json({{"ok", {{"status", "ok"}, {"data", "keep me\nthe"}}}}));
  EXPECT_EQ(bubble(*app, "document.querySelector('[data-vocab-toast]') === null", true),
            json({{"ok", true}}));
}

// The bubble drawn on a screen with a compositing manager and on one without (where the window
// is opaque, cut to the pill): every state of a dictation shows its content.
class BubbleDrawingDesktop : public BubblePageDesktop, public ::testing::WithParamInterface<bool> {
 protected:
  testing::DesktopSession screen{testing::DesktopOptions{.compositor = GetParam()}};
  // This screen's session bus has a tray of its own.
  testing::TrayHostStandIn screen_tray_host;

  // The bubble's drawn box on the screen.
  std::optional<testing::RootGeometry> box_on_screen(testing::AppProcess& app) {
    auto found = os::run_process(
        {"xdotool", "search", "--name", "^Murmurpad - Recording$", "getwindowgeometry", "--shell"});
    if (!found || !found->success()) return std::nullopt;
    std::istringstream lines(found->stdout_data);
    int x = 0;
    int y = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("X=")) x = std::stoi(line.substr(2));
      if (line.starts_with("Y=")) y = std::stoi(line.substr(2));
    }
    const json box = script(app, "bubble",
                            "(() => { const r = document.querySelector('[data-bubble]')"
                            ".getBoundingClientRect(); return [r.x, r.y, r.width, r.height]"
                            ".map(Math.round); })()");
    if (!box.contains("ok") || !box["ok"].is_array()) return std::nullopt;
    return testing::RootGeometry{x + box["ok"][0].get<int>(), y + box["ok"][1].get<int>(),
                                 box["ok"][2].get<int>(), box["ok"][3].get<int>()};
  }

  // The bubble's drawn box as ImageMagick's crop geometry "WxH+X+Y", two pixels in from each
  // edge: the rounded corners and their smoothing stay out.
  std::string bubble_box(testing::AppProcess& app) {
    const std::optional<testing::RootGeometry> box = box_on_screen(app);
    if (!box) return "";
    return std::to_string(box->width - 4) + "x" + std::to_string(box->height - 4) + "+" +
           std::to_string(box->x + 2) + "+" + std::to_string(box->y + 2);
  }

  // The share of pixels of the bubble's box for which the ImageMagick expression holds.
  double share(testing::AppProcess& app, const std::string& name, const std::string& where,
               const std::string& fx) {
    const fs::path png = scratch.path() / (name + (GetParam() ? "-composited" : "-plain") + ".png");
    const std::string box = bubble_box(app);
    if (box.empty() || !screen.screenshot(png)) return -1;
    auto measured = os::run_process({"convert", png.string(), "-crop", box, "+repage", "-gravity",
                                     where, "-crop", "100%x50%+0+0", "+repage", "-fx", fx,
                                     "-format", "%[fx:mean]", "info:-"});
    if (!measured || !measured->success()) return -1;
    return std::stod(measured->stdout_data);
  }
  // Whether the half of the bubble's box at `where` ("north" or "south") comes to show something
  // on the pill: pixels that differ from the pill's own colour, the one in the middle of its
  // padding along that edge (the corners are rounded off the pill).
  bool drawn(testing::AppProcess& app, const std::string& name, const std::string& where) {
    const std::string plain = where == "north" ? "p{w/2,2}" : "p{w/2,h-3}";
    return wait_for([&] { return share(app, name, where, "abs(u-" + plain + ")>0.15?1:0") > 0.01; },
                    10s);
  }

  // The screen before the bubble first shows, once it holds still.
  void take_bare_screen() {
    const fs::path next = scratch.path() / "bare-next.png";
    ASSERT_TRUE(wait_for(
        [&] {
          if (!screen.screenshot(next)) return false;
          const bool still = fs::exists(bare) && !testing::changed_area(bare, next);
          fs::rename(next, bare);
          return still;
        },
        10s));
  }

  // The share of the pill's pixels that show something no element of the present state draws:
  // each element without children or with a background of its own is left out (and two pixels
  // around it, its smoothing), as are the rounded corners and the box's edge. The rest is the
  // pill's plain colour, the one at the middle of its top padding.
  double stray_share(testing::AppProcess& app, const fs::path& png,
                     const testing::RootGeometry& box) {
    const json rects = script(
        app, "bubble",
        "(() => { const b = document.querySelector('[data-bubble]'), o = b.getBoundingClientRect();"
        " return [...b.querySelectorAll('*')].filter((e) => e.children.length === 0 ||"
        " getComputedStyle(e).backgroundColor !== 'rgba(0, 0, 0, 0)')"
        ".map((e) => e.getBoundingClientRect()).filter((r) => r.width > 0 && r.height > 0)"
        ".map((r) => [r.left - o.left, r.top - o.top, r.right - o.left, r.bottom - o.top]"
        ".map(Math.round)); })()");
    if (!rects.contains("ok") || !rects["ok"].is_array()) return -1;
    const int corner = 20;
    const int right = box.width - 1;
    const int bottom = box.height - 1;
    std::string shapes = "rectangle 0,0 " + std::to_string(right) + "," + std::to_string(bottom);
    const auto cover = [&](int x0, int y0, int x1, int y1) {
      shapes += " rectangle " + std::to_string(x0) + "," + std::to_string(y0) + " " +
                std::to_string(x1) + "," + std::to_string(y1);
    };
    for (const json& r : rects["ok"]) {
      cover(r[0].get<int>() - 2, r[1].get<int>() - 2, r[2].get<int>() + 2, r[3].get<int>() + 2);
    }
    cover(0, 0, corner, corner);
    cover(right - corner, 0, right, corner);
    cover(0, bottom - corner, corner, bottom);
    cover(right - corner, bottom - corner, right, bottom);
    const std::string size = std::to_string(box.width) + "x" + std::to_string(box.height);
    const std::string plain = "u.p{" + std::to_string(box.width / 2) + ",3}";
    // The first rectangle draws the frame of the box: black inside, white on its edge.
    auto measured =
        os::run_process({"convert",
                         png.string(),
                         "-crop",
                         size + "+" + std::to_string(box.x) + "+" + std::to_string(box.y),
                         "+repage",
                         "(",
                         "-size",
                         size,
                         "xc:black",
                         "-fill",
                         "none",
                         "-stroke",
                         "white",
                         "-strokewidth",
                         "4",
                         "-draw",
                         shapes.substr(0, shapes.find(" rectangle ")),
                         "-stroke",
                         "none",
                         "-fill",
                         "white",
                         "-draw",
                         shapes.substr(shapes.find(" rectangle ") + 1),
                         ")",
                         "-fx",
                         "v>0.5?0:(abs(u-" + plain + ")>0.02?1:0)",
                         "-format",
                         "%[fx:mean]",
                         "info:-"});
    if (!measured || !measured->success()) return -1;
    return std::stod(measured->stdout_data);
  }

  // Whether the screen shows the present state alone: outside the bubble's box the screen is
  // as it was before the bubble came up, and inside it nothing is left of an earlier state.
  ::testing::AssertionResult only_this_state_drawn(testing::AppProcess& app,
                                                   const std::string& name) {
    const fs::path png =
        scratch.path() / (name + (GetParam() ? "-composited" : "-plain") + "-screen.png");
    std::optional<testing::RootGeometry> box;
    std::optional<testing::RootGeometry> changed;
    double stray = -1;
    const bool clean = wait_for(
        [&] {
          box = box_on_screen(app);
          if (!box || !screen.screenshot(png)) return false;
          changed = testing::changed_area(bare, png);
          if (changed && !box->encloses(*changed, 2)) return false;
          stray = stray_share(app, png, *box);
          return stray == 0;
        },
        10s);
    if (clean) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << name << ": the screen changed over " << changed.value_or(testing::RootGeometry{})
           << ", the bubble's box is " << box.value_or(testing::RootGeometry{})
           << "; share of stray pixels on the pill " << stray;
  }

  // The window's _NET_WM_WINDOW_OPACITY as a share of opaque: 1 where the window has none.
  std::optional<double> window_opacity() {
    auto found = os::run_process({"xdotool", "search", "--name", "^Murmurpad - Recording$"});
    if (!found || !found->success()) return std::nullopt;
    const std::string id = found->stdout_data.substr(0, found->stdout_data.find('\n'));
    auto read = os::run_process({"xprop", "-id", id, "_NET_WM_WINDOW_OPACITY"});
    if (!read || !read->success()) return std::nullopt;
    const auto at = read->stdout_data.find("= ");
    if (at == std::string::npos) return 1.0;
    return std::stod(read->stdout_data.substr(at + 2)) / 4294967295.0;
  }

  // Whether the pill shows at the page's `opacity` over the desktop: the window carries it with
  // a compositor (a share of it: the pill is a little see-through there) while the page draws
  // whole; without one the page draws it over the window's black. `pill` is the pill's colour
  // drawn whole, one value a channel from 0 to 255; it is checked in the middle of its top
  // padding.
  ::testing::AssertionResult shows_at(testing::AppProcess& app, double opacity,
                                      const std::array<double, 3>& pill) {
    const fs::path png = scratch.path() / "opacity.png";
    std::optional<double> window;
    json drawn;
    std::string seen;
    std::string bare_seen;
    const bool right = wait_for(
        [&] {
          window = window_opacity();
          drawn =
              script(app, "bubble",
                     "Number(getComputedStyle(document.querySelector('[data-bubble]')).opacity)");
          const std::optional<testing::RootGeometry> box = box_on_screen(app);
          if (!window || !drawn.contains("ok") || !box || !screen.screenshot(png)) return false;
          const int x = box->x + box->width / 2;
          const int y = box->y + 3;
          seen = testing::pixel_colour(png, x, y);
          bare_seen = testing::pixel_colour(bare, x, y);
          if (seen.size() != 7 || bare_seen.size() != 7) return false;
          const double carried = GetParam() ? 0.8 * opacity : 1.0;
          const double page = GetParam() ? 1.0 : opacity;
          if (std::abs(*window - carried) > 0.01 ||
              std::abs(drawn["ok"].get<double>() - page) > 0.01) {
            return false;
          }
          for (int channel = 0; channel < 3; ++channel) {
            const auto value = [&](const std::string& hex) {
              return std::stoi(hex.substr(1 + 2 * channel, 2), nullptr, 16);
            };
            const double expected =
                carried * page * pill[channel] + (1 - carried) * value(bare_seen);
            if (std::abs(value(seen) - expected) > 6) return false;
          }
          return true;
        },
        10s);
    if (right) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "window opacity " << window.value_or(-1) << ", the page's " << drawn.dump()
           << ", the pill shows " << seen << " over " << bare_seen;
  }

  fs::path bare = scratch.path() / "bare.png";
};

// The waveform's green while a recording hears speech, the text and the Copy button of the output
// held back, the phases, an error and a polish decision: each draws on the pill.
TEST_P(BubbleDrawingDesktop, EveryStateOfTheBubbleIsDrawn) {
  std::unique_ptr<testing::AppProcess> app = start_app();
  service.on("POST", "/openai/v1/audio/transcriptions",
             testing::StandInReply::json(R"({"text":"did the build pass on the main branch"})"));
  ASSERT_TRUE(wait_for(
      [&] {
        return testing::daily_log_text(home.path()).find("✅ Screen monitor initialized") !=
               std::string::npos;
      },
      30s));
  take_bare_screen();
  const fs::path speech =
      testing::make_speech(scratch.path(), "did the build pass on the main branch");
  const std::string session = start_recording(*app);
  ASSERT_FALSE(session.empty());
  ASSERT_EQ(bubble(*app, std::string(kStatus), "recording"), json({{"ok", "recording"}}))
      << app->output();
  {
    testing::Playback playback = pulse.play(speech, "mic1_feed");
    const std::string green = "(g-r>0.25 && g-b>0.08)?1:0";
    EXPECT_TRUE(wait_for([&] { return share(*app, "recording", "south", green) > 0.02; }, 15s))
        << share(*app, "recording", "south", green);
    EXPECT_TRUE(playback.wait());
  }
  EXPECT_TRUE(only_this_state_drawn(*app, "recording"));
  if (!GetParam()) {
    // Without a compositor the window is opaque: the light theme's pill shows in its own near-white
    // colour, not darkened by alpha that nothing blends.
    EXPECT_GT(share(*app, "recording-pill", "north", "(r+g+b)/3>0.9?1:0"), 0.5);
  }

  // While the shortcut is held the back end counts a recording, so the page keeps what it is sent.
  emit(*app, "transcription-update", update(session, "", "Quota used up"));
  EXPECT_EQ(bubble(*app, "!!document.querySelector('[data-error]')", true), json({{"ok", true}}));
  EXPECT_TRUE(drawn(*app, "error", "north"));
  EXPECT_TRUE(only_this_state_drawn(*app, "error"));
  emit(*app, "bubble-phase", {{"phase", "Transcribing..."}, {"session_id", session}});
  EXPECT_EQ(bubble(*app, std::string(kStatus), "transcribing"), json({{"ok", "transcribing"}}));
  EXPECT_TRUE(drawn(*app, "transcribing", "north"));
  EXPECT_TRUE(only_this_state_drawn(*app, "transcribing"));
  emit(*app, "bubble-phase", {{"phase", "Polishing..."}, {"session_id", session}});
  EXPECT_EQ(bubble(*app, std::string(kStatus), "polishing"), json({{"ok", "polishing"}}));
  EXPECT_TRUE(drawn(*app, "polishing", "north"));
  EXPECT_TRUE(only_this_state_drawn(*app, "polishing"));
  testing::xdotool({"keyup", "ctrl+alt+space"});

  // Nothing in front takes the text: the bubble holds it back with its Copy button.
  ASSERT_EQ(settle(*app, "bubble", std::string(kStatus), "pending-output", 40s),
            json({{"ok", "pending-output"}}))
      << app->output();
  EXPECT_TRUE(drawn(*app, "pending-output", "north"));
  EXPECT_TRUE(drawn(*app, "pending-output", "south"));
  EXPECT_TRUE(only_this_state_drawn(*app, "pending-output"));

  hold_polish(*app, kDecided);
  emit(*app, "bubble-polish-rejected",
       {{"session_id", kDecided},
        {"rejected_text", "The words, polished."},
        {"similarity_score", 0.42},
        {"similarity_threshold", 0.8}});
  EXPECT_EQ(bubble(*app, std::string(kStatus), "polish-rejected"),
            json({{"ok", "polish-rejected"}}));
  EXPECT_TRUE(drawn(*app, "polish-decision", "north"));
  EXPECT_TRUE(drawn(*app, "polish-decision", "south"));
  EXPECT_TRUE(only_this_state_drawn(*app, "polish-decision"));
}

// The pill shows as opaque as the page wants it: the theme's, more while the pointer rests on it,
// less once it left. With a compositing manager a box that fades out leaves the screen as it was.
TEST_P(BubbleDrawingDesktop, ThePillShowsAtThePagesOpacity) {
  std::unique_ptr<testing::AppProcess> app = start_app();
  take_bare_screen();
  ASSERT_EQ(call(*app, "show_floating_bubble"),
            json({{"ok", {{"status", "ok"}, {"data", nullptr}}}}));
  emit(*app, "clickable-bubble",
       {{"sessionId", kDecided},
        {"text", "words held back"},
        {"reason", "not_editable"},
        {"action", nullptr}});
  ASSERT_EQ(bubble(*app, std::string(kStatus), "pending-output"), json({{"ok", "pending-output"}}));

  // The pill's colour drawn whole over black, a little see-through as it is.
  const std::array<double, 3> light{0.96 * 255, 0.96 * 255, 0.96 * 255};
  const std::array<double, 3> dark{0.96 * 15, 0.96 * 23, 0.96 * 42};
  const auto pointer_to = [&](bool on_pill) {
    const std::optional<testing::RootGeometry> box = box_on_screen(*app);
    ASSERT_TRUE(box);
    testing::xdotool({"mousemove", std::to_string(on_pill ? box->x + box->width / 2 : 10),
                      std::to_string(on_pill ? box->y + box->height / 2 : 10)});
  };
  struct Step {
    std::string what;
    std::function<void()> act;
    double opacity;
    std::array<double, 3> pill;
  };
  const Step steps[] = {
      {"the light theme", [] {}, 0.96, light},
      {"the dark theme, chosen in the main window",
       [&] { script(*app, "main", "(localStorage.setItem('theme', 'dark'), true)"); }, 0.88, dark},
      {"the pointer on the pill", [&] { pointer_to(true); }, 1.0, dark},
      {"the pointer gone", [&] { pointer_to(false); }, 0.9, dark},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_TRUE(shows_at(*app, step.opacity, step.pill)) << step.what;
  }

  if (!GetParam()) return;
  emit(*app, "bubble-phase", {{"phase", "Typing"}, {"session_id", kDecided}});
  EXPECT_EQ(bubble(*app, "document.querySelector('[data-bubble]').dataset.visible", "false"),
            json({{"ok", "false"}}));
  std::optional<testing::RootGeometry> changed;
  EXPECT_TRUE(wait_for(
      [&] {
        const fs::path png = scratch.path() / "faded.png";
        return window_opacity() == 0.0 && screen.screenshot(png) &&
               !(changed = testing::changed_area(bare, png));
      },
      10s))
      << "window opacity " << window_opacity().value_or(-1) << ", drawn over "
      << changed.value_or(testing::RootGeometry{});
}

INSTANTIATE_TEST_SUITE_P(Compositing, BubbleDrawingDesktop, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "WithACompositor" : "WithoutACompositor";
                         });

}  // namespace
}  // namespace murmurpad
