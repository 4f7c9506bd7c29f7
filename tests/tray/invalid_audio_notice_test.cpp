// The invalid-audio notice: the notification's texts in the interface language, the log line
// without a main window, and the two tooltip refreshes three seconds apart.
#include "tray/invalid_audio_notice.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "core/ui_language.hpp"
#include "log/log.hpp"
#include "runtime/fake_clock.hpp"
#include "runtime/runtime.hpp"
#include "support/eventually.hpp"

namespace murmurpad::tray {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::eventually;

struct NoticeTest : ::testing::Test {
  runtime::FakeClock clock;
  // Atomic because the second refresh comes later, from the executor, while the test thread reads
  // the count.
  std::atomic<int> tooltips{0};
  std::vector<std::string> shown;
  bool window = true;
  std::shared_ptr<TrayInstance> tray = TrayInstance::create(TrayInstanceOptions{
      .kind = TrayInstanceKind::Speech,
      .clock = &clock,
      .executor = runtime::global().executor(),
      .sessions = {.any_recording = [] { return false; }, .any_processing = [] { return false; }},
      .requests = {.icon = {}, .tooltip = [this](TrayState) { ++tooltips; }, .menu = {}},
      .exiting = {}});

  // The callbacks read the fixture when they are called, so a test sets `window` before it
  // notifies. The notice holds its own reference to the tray, which TearDown() counts.
  InvalidAudioNotice notice() {
    return InvalidAudioNotice{
        .main_window_exists = [this] { return window; },
        .show_notification = [this](const nlohmann::ordered_json& p) { shown.push_back(p.dump()); },
        .tray = tray,
        .clock = &clock,
        .executor = runtime::global().executor()};
  }
  // The delayed refresh keeps a reference to the tray and sleeps on the fixture's clock, so the
  // clock is moved until that reference is gone and nothing uses the fixture after it. The
  // language is global and is put back for the tests that follow.
  void TearDown() override {
    core::set_current_ui_language("en");
    EXPECT_TRUE(eventually([&] {
      clock.advance(1s);
      return tray.use_count() == 1;
    }));
  }
};

TEST_F(NoticeTest, GermanNotificationAndTwoTooltipRefreshesThreeSecondsApart) {
  core::set_current_ui_language("de");
  notify_invalid_audio(notice());
  ASSERT_EQ(shown.size(), 1U);
  EXPECT_EQ(
      shown[0],
      R"({"title":"Ungültiges Audio","body":"Aufnahme enthält nur Stille, Spracherkennung übersprungen"})");
  EXPECT_EQ(tooltips.load(), 1);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(2999ms);
  // Real time, not fake: it gives a refresh that comes too early a chance to run before the count
  // is checked. One more millisecond then completes the three seconds.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(tooltips.load(), 1);
  clock.advance(1ms);
  EXPECT_TRUE(eventually([&] { return tooltips.load() == 2; }));
}

TEST_F(NoticeTest, WithoutAMainWindowOnlyALogLine) {
  log::ScopedCapture logs;
  core::set_current_ui_language("en-GB");
  window = false;
  notify_invalid_audio(notice());
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(logs.contains(
      log::Level::info,
      "通知 - Invalid Audio: Recording contains only silence, speech recognition skipped"));
  // The first refresh does not depend on the main window. The second is still asleep here, and
  // TearDown() lets it finish.
  EXPECT_EQ(tooltips.load(), 1);
}

}  // namespace
}  // namespace murmurpad::tray
