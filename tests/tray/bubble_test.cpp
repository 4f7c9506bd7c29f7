// The bubble: its placement rule, its event payloads, and its visibility on a fake clock with a
// recorder of the window operations and events.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/log.hpp"
#include "runtime/fake_clock.hpp"
#include "runtime/task.hpp"
#include "support/run_on_runtime.hpp"
#include "tray/bubble_placement.hpp"
#include "tray/bubble_visibility.hpp"

namespace murmurpad::tray {
namespace {

using namespace std::chrono_literals;
using platform::DockInfo;
using platform::DockPosition;

// Empty optionals stand for values the caller does not know, and the expected numbers show what
// then applies: a bubble 320 wide and 170 high. The monitor is given in physical pixels with its
// scale factor, the expected point in logical ones.
struct PlacementCase {
  platform::MonitorDescription monitor;
  std::optional<DockInfo> dock;
  // Wins over the measured height when both are given: with 200 known and 240 measured the
  // expected y is 613, which is 813 - 200.
  std::optional<double> known_height;
  std::optional<double> measured_width;
  std::optional<double> measured_height;
  BubblePoint expected;
};

// The expected points follow from the logical monitor. 2880x1800 at scale 2 is 1440x900, so x =
// (1440 - 320) / 2 = 560. The lower edge sits above a bottom dock by the rounded 3 % gap less 10:
// 900 - 70 - (27 - 10) = 813, and y = 813 - 170 = 643. A dock at the left or a hidden one takes
// nothing off the height, giving 713. The monitor at (2880, -360) has its origin halved too: x =
// 1440 + 800 = 2240, y = -180 + 1080 - 22 - 170 = 708.
TEST(BubblePlacement, TheRuleOnMonitorsPanelsAndSizes) {
  const platform::MonitorDescription retina{0, 0, 2880, 1800, 2.0};
  const PlacementCase cases[] = {
      {retina, DockInfo{DockPosition::Bottom, 70.0}, {}, {}, {}, {560, 643}},
      {retina, DockInfo{DockPosition::Left, 70.0}, {}, {}, {}, {560, 713}},
      {retina, DockInfo{DockPosition::Hidden, 0.0}, {}, {}, {}, {560, 713}},
      {retina, DockInfo{DockPosition::Bottom, 70.0}, 240.0, {}, {}, {560, 573}},
      {retina, DockInfo{DockPosition::Bottom, 70.0}, 200.0, 320.0, 240.0, {560, 613}},
      {{2880, -360, 3840, 2160, 2.0}, std::nullopt, {}, {}, {}, {2240, 708}},
      // A 950-point monitor: the 3 % gap is 28.5, rounded to 29.
      {{0, 0, 1000, 950, 1.0}, std::nullopt, {}, {}, {}, {340, 761}},
  };
  for (const PlacementCase& c : cases) {
    BubblePlacementInput input{c.monitor,      c.dock,           c.monitor.scale_factor,
                               c.known_height, c.measured_width, c.measured_height};
    EXPECT_EQ(compute_bubble_position(input), c.expected)
        << c.monitor.width << "x" << c.monitor.height;
  }
}

TEST(BubblePlacement, ATallBubbleIsReportedAboveTheScreenButNotMoved) {
  log::ScopedCapture logs;
  // A known height of 400 on a 300-point monitor: the 3 % gap is 9, less 10 gives -1, so y = 300 -
  // 400 + 1 = -99. The negative value is returned as it is, with no clamp to 0, and the warning in
  // the log is the sign of it.
  BubblePlacementInput input{{0, 0, 400, 300, 1.0}, std::nullopt, 1.0, 400.0, {}, {}};
  EXPECT_EQ(compute_bubble_position(input).y, -99);
  EXPECT_TRUE(logs.contains(log::Level::warn, "⚠️ [CALC] BUBBLE TOP ABOVE SCREEN! y=-99.0"));
  EXPECT_TRUE(logs.contains(log::Level::info, "📏 [CALC] Monitor logical: size=400.0x300.0"));
}

// The goldens compare dumped text, so the order of the keys counts as well as their values. Key
// styles differ by event: session_id in most of them, sessionId in the clickable bubble's, and a
// change of either breaks the comparison.
TEST(BubbleEvents, PayloadGoldens) {
  EXPECT_EQ(bubble_phase_payload(BubblePhase::Transcribing, "6f1c").dump(),
            R"({"phase":"Transcribing...","session_id":"6f1c"})");
  EXPECT_EQ(bubble_phase_payload(BubblePhase::Ready, std::nullopt).dump(),
            R"({"phase":"Ready","session_id":null})");
  // A value outside the enumerators still has a name: it falls back to the one of Ready.
  EXPECT_EQ(bubble_phase_name(static_cast<BubblePhase>(9)), "Ready");
  EXPECT_EQ(transcription_update_payload("hi", true, 1700000000123, "s1", std::nullopt).dump(),
            R"({"text":"hi","is_final":true,"timestamp":1700000000123,"display_in_bubble":true,)"
            R"("session_id":"s1","provider_id":null,"model":null,"lines":null,"error":null})");
  // Fields of the meta left unset come out as null and not as missing keys, the same as when no
  // meta is given at all.
  TranscriptionBubbleMeta meta;
  meta.provider_id = "groq";
  meta.lines = std::vector<std::string>{"a"};
  EXPECT_EQ(transcription_update_payload("", false, 1, "s1", meta).dump(),
            R"({"text":"","is_final":false,"timestamp":1,"display_in_bubble":true,)"
            R"("session_id":"s1","provider_id":"groq","model":null,"lines":["a"],"error":null})");
  // Without an action the key is left out altogether, while a missing session stays in the payload
  // as null.
  EXPECT_EQ(clickable_bubble_payload(std::nullopt, "t", "r", std::nullopt).dump(),
            R"({"sessionId":null,"text":"t","reason":"r"})");
  EXPECT_EQ(
      clickable_bubble_payload("s", "t", "r", BubbleAction{"bubble.retry", "retry"}).dump(),
      R"({"sessionId":"s","text":"t","reason":"r","action":{"labelKey":"bubble.retry","command":"retry"}})");
  EXPECT_EQ(polishing_thinking_payload(std::nullopt).dump(), R"({"session_id":null})");
}

// Runs a real DesktopBubble on the global runtime with its time and window replaced. Callbacks
// append to one list, so a test can check the order across window operations, events and
// shortcuts. The bubble is declared after the clock, the mutex and the list because its callbacks
// use them: members are destroyed in reverse order, so it lets go of them first.
struct BubbleVisibility : ::testing::Test {
  runtime::FakeClock clock;
  std::mutex mutex;
  std::vector<std::string> calls;  // window operations and events, in order
  bool recording = false;
  bool window_present = true;

  // Callbacks run on the runtime's threads while the test thread reads the list, hence the lock
  // here and in taken().
  void record(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  // Empties the list as it returns it, so each check sees just what was recorded since the
  // previous call. Tests also call it to throw away the entries of their setup.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }

  // The pointer starts at (0, 0), outside the window, so a fresh show has nothing to report until
  // move_pointer() puts it over the content. The tracker reads this from another thread, so it
  // shares the mutex with the list.
  PointerGeometry pointer{0, 0, LogicalRect{560, 643, 320, 170}};

  std::shared_ptr<DesktopBubble> bubble = std::make_shared<DesktopBubble>(
      BubbleOptions{.clock = &clock,
                    .executor = runtime::global().executor(),
                    .window = {.exists = [this] { return window_present; },
                               .show =
                                   [this] {
                                     record("show");
                                     return Result<>();
                                   },
                               .keep_above = [this] { record("keep_above"); },
                               .hide =
                                   [this] {
                                     record("hide");
                                     return Result<>();
                                   },
                               .set_click_through =
                                   [this](bool ignore) {
                                     record(ignore ? "click_through" : "clickable");
                                     return Result<>();
                                   },
                               .snap_to_active_monitor =
                                   [this] {
                                     record("snap");
                                     return Result<>();
                                   },
                               .pointer_geometry =
                                   [this] {
                                     std::lock_guard lock(mutex);
                                     return std::optional(pointer);
                                   },
                               .log_geometry = {}},
                    .emit =
                        [this](std::string_view name, const nlohmann::ordered_json& payload) {
                          record(std::string(name) + " " + payload.dump());
                          return Result<>();
                        },
                    .audio_recording = [this] { return recording; },
                    .frontmost_app = [] { return std::optional<platform::FrontApp>(); },
                    .disable_enter_interception = [this] { record("enter_off"); },
                    .register_escape_shortcut =
                        [this] {
                          record("escape_on");
                          return Result<>();
                        }});

  // Blocks until the hide has finished. This works without moving the clock because a hide does
  // not wait on it, unlike a show.
  Result<> hide(std::string reason) {
    return testing::run_on_runtime(bubble->hide_floating_bubble(std::move(reason)));
  }

  // `sleeping`: the sleepers on the clock once the show waits too (a tracker may sleep as well).
  void show(std::size_t sleeping = 1) {
    // The show sleeps 50 ms on the fake clock, so it is spawned and not run to its end here: a
    // blocking call would keep this thread from advancing the clock. The sleeper must be
    // registered before the advance, or the show would begin its sleep after the time had passed
    // and stay in it.
    auto shown = runtime::spawn(runtime::global().executor(), bubble->show_floating_bubble());
    ASSERT_TRUE(clock.wait_for_sleepers(sleeping));
    clock.advance(50ms);
    ASSERT_TRUE(shown.wait().value());
  }

  void move_pointer(double x, double y) {
    std::lock_guard lock(mutex);
    pointer.pointer_x = x;
    pointer.pointer_y = y;
  }

  // Lets the tracker run one more tick: it reads the pointer as soon as its sleep ends.
  void tick() {
    // The first wait makes sure the tracker is asleep, so that the advance wakes it. The second
    // returns once it sleeps again, by which time it has read the pointer and recorded any hover
    // event.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(kTrackerTick);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
  }

  // Drains the whole list and keeps the hover events, so other entries recorded up to now are lost
  // to later checks.
  std::vector<std::string> hover_events() {
    std::vector<std::string> hovers;
    for (const std::string& call : taken()) {
      if (call.starts_with("bubble-hover-state")) hovers.push_back(call);
    }
    return hovers;
  }

  // A running tracker sleeps on the fake clock: a hide ends it at its next tick. It holds the
  // bubble until it has ended, and may sleep once more after a tick woke it while the hide ran,
  // so the clock goes on until the bubble is this fixture's alone.
  ~BubbleVisibility() override {
    // Moves past the debounce first, so that a hide made at the end of the test does not cause
    // this one to be taken for its repeat.
    clock.advance(kHideDebounce);
    (void)hide("teardown");
    // A count of 1 means the tracker has dropped its reference. Going on earlier would leave it
    // calling into members that are being destroyed. The real sleep gives the runtime's threads
    // time to run, and the bound, at least ten seconds in all, turns a stuck tracker into a failed
    // check instead of a hang.
    for (int i = 0; i < 10000 && bubble.use_count() > 1; ++i) {
      clock.advance(kTrackerTick);
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(bubble.use_count(), 1) << "the pointer tracker still runs";
  }
};

// The second hide, 20 ms after the first, still makes the window click-through, turns Enter
// interception off and logs its reason, but it neither hides the window nor announces it. The one
// visibility event therefore carries "output-start".
TEST_F(BubbleVisibility, TwoHidesWithin50msHideOnceWithTheFirstReason) {
  log::ScopedCapture logs;
  ASSERT_TRUE(hide("output-start"));
  clock.advance(20ms);
  ASSERT_TRUE(hide("normal-completion"));
  EXPECT_EQ(taken(), (std::vector<std::string>{
                         "click_through", "enter_off", "hide",
                         R"(bubble-window-visibility {"visible":false,"reason":"output-start"})",
                         "click_through", "enter_off"}));
  EXPECT_TRUE(logs.contains(log::Level::info, "🫧 [BUBBLE-HIDE] reason=output-start"));
  EXPECT_TRUE(logs.contains(log::Level::info, "🫧 [BUBBLE-HIDE] reason=normal-completion"));
  clock.advance(50ms);
  ASSERT_TRUE(hide("command"));
  EXPECT_EQ(taken().size(), 4U) << "50 ms after the last hide the window is hidden again";
}

// The list is emptied after the show, so the "hide" looked for can come from the second hide
// alone. Only its presence is checked, not its place among the other entries.
TEST_F(BubbleVisibility, AShowBetweenTwoQuickHidesDoesNotLeaveTheBubbleUp) {
  ASSERT_TRUE(hide("output-start"));
  auto shown = runtime::spawn(runtime::global().executor(), bubble->show_floating_bubble());
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(50ms);
  ASSERT_TRUE(shown.wait().value());
  (void)taken();
  ASSERT_TRUE(hide("recording-cancelled"));
  const std::vector<std::string> after = taken();
  EXPECT_NE(std::find(after.begin(), after.end(), "hide"), after.end());
}

TEST_F(BubbleVisibility, ShowSnapsShowsKeepsAboveAndAnnounces) {
  log::ScopedCapture logs;
  auto shown = runtime::spawn(runtime::global().executor(), bubble->show_floating_bubble());
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(50ms);
  ASSERT_TRUE(shown.wait().value());
  EXPECT_EQ(taken(), (std::vector<std::string>{"snap", "show", "keep_above",
                                               R"(bubble-window-visibility {"visible":true})"}));
  EXPECT_TRUE(logs.contains(log::Level::info, "🫧 Showing floating bubble window..."));
  EXPECT_TRUE(logs.contains(log::Level::info, "✅ Floating bubble window shown"));
  window_present = false;
  // A missing window fails before the 50 ms wait, so this blocking call returns without an advance
  // of the clock, and no window operation or event is recorded.
  Result<> missing = testing::run_on_runtime(bubble->show_floating_bubble());
  EXPECT_EQ(missing.error(), "Bubble window not found - check startup initialization");
  EXPECT_TRUE(taken().empty());
  EXPECT_EQ(bubble->set_bubble_click_through(false).error(), "Bubble window not found");
}

// A refused request is still a success, so the empty list is the evidence: "A" does not own the
// bubble, and "B" does but a recording is running. Once accepted, the request announces Ready for
// its session before it hides, then gives up the ownership. Clearing with a session that is not
// the owner changes nothing.
TEST_F(BubbleVisibility, RequestsHideOnlyForTheOwnerWhileNothingRecords) {
  bubble->set_active_bubble_session("B");
  ASSERT_TRUE(testing::run_on_runtime(bubble->request_bubble_hide("output-start", "A")));
  EXPECT_TRUE(taken().empty());
  recording = true;
  ASSERT_TRUE(testing::run_on_runtime(bubble->request_bubble_hide("output-start", "B")));
  EXPECT_TRUE(taken().empty());
  recording = false;
  ASSERT_TRUE(testing::run_on_runtime(bubble->request_bubble_hide("normal-completion", "B")));
  const std::vector<std::string> done = taken();
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(done.front(), R"(bubble-phase {"phase":"Ready","session_id":"B"})");
  EXPECT_EQ(bubble->get_active_bubble_session(), std::nullopt);
  bubble->set_active_bubble_session("C");
  bubble->clear_active_bubble_session("D");
  EXPECT_EQ(bubble->get_active_bubble_session(), "C");
}

// Emitting alone sets the phase and sends the event. It does not touch the window, which is left
// to show_clickable_bubble().
TEST_F(BubbleVisibility, TheClickableBubbleStoresPendingOutputFirst) {
  ASSERT_TRUE(bubble->emit_clickable_bubble(std::nullopt, "三个字", "answer", std::nullopt));
  EXPECT_EQ(bubble->phase(), BubblePhase::PendingOutput);
  EXPECT_EQ(taken(),
            (std::vector<std::string>{
                R"(clickable-bubble {"sessionId":null,"text":"三个字","reason":"answer"})"}));
}

// In the window from (560, 643) to (880, 813), a content of 320x100 covers x 560 to 880 and y 713
// to 813. At a width of 160 it starts at 560 + (320 - 160) / 2 = 640 and ends at 800. Points on an
// edge count as over it, so 640 is inside and 639 is not.
TEST(BubbleHover, TheContentIsCentredOnTheLowerEdgeWithEdgesInside) {
  const LogicalRect window{560, 643, 320, 170};
  struct Case {
    double x, y, content_width, content_height;
    bool over;
  };
  const Case cases[] = {
      {560, 713, 320, 100, true},   // top-left corner of the default content
      {880, 813, 320, 100, true},   // bottom-right corner
      {700, 700, 320, 100, false},  // the upper 70 points are no content
      {559.9, 760, 320, 100, false},
      {640, 760, 160, 100, true},  // a narrower content starts 80 points in
      {639, 760, 160, 100, false},
      {720, 813.1, 160, 100, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        pointer_over_content(PointerGeometry{c.x, c.y, window}, c.content_width, c.content_height),
        c.over)
        << c.x << "," << c.y << " over " << c.content_width << "x" << c.content_height;
  }
  EXPECT_FALSE(pointer_over_content(PointerGeometry{700, 760, std::nullopt}, 320, 100))
      << "an unreadable window counts as the pointer outside";
}

TEST_F(BubbleVisibility, ThePointerOnAndOffTheContentGivesTwoHoverStates) {
  show();
  (void)taken();
  move_pointer(700, 760);
  tick();
  // The same position again: events mark changes, so this tick must add none.
  move_pointer(700, 760);
  tick();
  move_pointer(700, 700);
  tick();
  EXPECT_EQ(hover_events(),
            (std::vector<std::string>{R"(bubble-hover-state {"hovering":true,"opacity":1.0})",
                                      R"(bubble-hover-state {"hovering":false,"opacity":0.9})"}));
  // Reported bounds replace the default: the upper part now counts too.
  bubble->set_content_bounds(320, 170);
  // The pointer is still at (700, 700). With a content height of 170 the content starts at 643 and
  // not at 713, so this tick finds the pointer over it and reports one change.
  tick();
  EXPECT_EQ(hover_events().size(), 1U);
}

TEST_F(BubbleVisibility, AHideStopsTheTrackerAndTheNextShowStartsFromNotHovering) {
  show();
  move_pointer(700, 760);
  tick();
  ASSERT_EQ(hover_events().size(), 1U);
  ASSERT_TRUE(hide("command"));
  // Shown again before the first tracker's next tick: still one tracker, one event.
  show(2);
  tick();
  move_pointer(700, 600);
  tick();
  // The pointer never left the content across the hide, yet hovering is reported again, since the
  // new show starts from not hovering. The hide itself sends no hover event, and a second live
  // tracker would show up here as duplicates.
  EXPECT_EQ(hover_events(),
            (std::vector<std::string>{R"(bubble-hover-state {"hovering":true,"opacity":1.0})",
                                      R"(bubble-hover-state {"hovering":false,"opacity":0.9})"}));
}

TEST_F(BubbleVisibility, AClickableBubbleIsShownMadeClickableThenEmitted) {
  log::ScopedCapture logs;
  auto done = runtime::spawn(
      runtime::global().executor(),
      bubble->show_clickable_bubble(std::nullopt, "三个字", "not_editable", std::nullopt));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(50ms);
  ASSERT_TRUE(done.wait().value());
  std::vector<std::string> steps = taken();
  // The show also starts the tracker, which runs on its own, so its events are taken out before
  // the order of the remaining steps is compared.
  std::erase_if(steps, [](const std::string& c) { return c.starts_with("bubble-hover"); });
  EXPECT_EQ(
      steps,
      (std::vector<std::string>{
          "snap", "show", "keep_above", R"(bubble-window-visibility {"visible":true})", "clickable",
          R"(clickable-bubble {"sessionId":null,"text":"三个字","reason":"not_editable"})",
          "escape_on"}));
  // The length counts bytes, not characters: three characters of three UTF-8 bytes each give 9.
  EXPECT_TRUE(logs.contains(log::Level::info,
                            "📋 [CLICKABLE-BUBBLE] Showing in bubble: session=None, "
                            "reason=not_editable, text_len=9, has_action=false"));
  EXPECT_EQ(bubble->phase(), BubblePhase::PendingOutput);
}

}  // namespace
}  // namespace murmurpad::tray
