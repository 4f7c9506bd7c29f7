// The screen monitor on a private X server without a window manager (which would manage
// _NET_WORKAREA itself): one work-area change is one announcement and one bubble reset.
#include "host/screen_monitor.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "host/app_exiting.hpp"
#include "os/process.hpp"
#include "support/desktop_session.hpp"

namespace murmurpad::host {
namespace {

namespace asio = boost::asio;
using std::chrono::milliseconds;

// Collects what the monitor's hooks deliver; the mutex guards `payloads`, while `resets` is atomic
// and needs no lock.
struct Recorded {
  std::mutex mutex;
  std::vector<nlohmann::ordered_json> payloads;
  std::atomic<int> resets{0};
  std::size_t count() {
    std::lock_guard lock(mutex);
    return payloads.size();
  }
};

asio::awaitable<Result<>> count_reset(Recorded* recorded) {
  // An awaitable's body starts when it is awaited or spawned, so this counts resets that really
  // ran, not mere calls of the hook.
  ++recorded->resets;
  co_return Result<>();
}

// Runs the main loop until `done` or the bound.
bool pump_until(const std::function<bool()>& done, milliseconds bound) {
  // An empty `done` makes this run the loop for the whole bound and return false, which the test
  // uses as a plain wait.
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    // Handles everything already pending without blocking, so the bound still holds when no event
    // comes.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done && done()) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

// Another client changes the root window's work area, as a panel's window manager does.
void set_work_area(int height) {
  auto set = os::run_process({"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set",
                              "_NET_WORKAREA", "0, 0, 1600, " + std::to_string(height)});
  ASSERT_TRUE(set && set->success());
}

TEST(ScreenMonitor, OneWorkAreaChangeIsOneAnnouncementAndOneReset) {
  testing::TempHome home;
  testing::DesktopSession desktop(testing::DesktopOptions{.window_manager = false});
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  Recorded recorded;
  ScreenMonitorHooks hooks;
  hooks.emit = [&recorded](const nlohmann::ordered_json& payload) {
    std::lock_guard lock(recorded.mutex);
    recorded.payloads.push_back(payload);
  };
  hooks.reset_bubble_position = [&recorded] { return count_reset(&recorded); };
  hooks.bubble_monitor = [] { return std::nullopt; };
  init_screen_monitor(hooks);
  // Lets events left from start-up pass before the change under test.
  pump_until(nullptr, milliseconds(100));

  const auto before = std::chrono::system_clock::now();
  set_work_area(950);
  // Waits for both effects, since one may come before the other.
  ASSERT_TRUE(pump_until([&] { return recorded.count() >= 1 && recorded.resets >= 1; },
                         milliseconds(5000)));
  // Keeps the loop running after the first announcement, so that a duplicate would show up in the
  // counts.
  pump_until(nullptr, milliseconds(500));
  ASSERT_EQ(recorded.count(), 1u);
  EXPECT_EQ(recorded.resets.load(), 1);
  const nlohmann::ordered_json& payload = recorded.payloads.front();
  // The prefix is 36 characters long, up to and including the comma; `ordered_json` keeps
  // insertion order, so this also pins `reason` as the first key.
  EXPECT_EQ(payload.dump().substr(0, 36), R"({"reason":"dock_or_display_changed",)");
  ASSERT_TRUE(payload["timestamp"].is_number_integer());
  // Cutting to whole seconds rounds the start down: 100.9 becomes 100, so a timestamp taken in
  // that same second still passes the lower bound.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
  EXPECT_GE(payload["timestamp"].get<std::int64_t>(), seconds);
  EXPECT_LE(payload["timestamp"].get<std::int64_t>(), seconds + 10);

  // Once the application is exiting, a further real change from 950 to 900 must leave both counts
  // at one.
  set_app_exiting();
  set_work_area(900);
  pump_until(nullptr, milliseconds(700));
  EXPECT_EQ(recorded.count(), 1u);
  EXPECT_EQ(recorded.resets.load(), 1);

  stop_screen_monitor();
}

}  // namespace
}  // namespace murmurpad::host
