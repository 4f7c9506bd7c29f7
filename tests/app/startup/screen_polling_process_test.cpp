// Without a screen to observe the monitor polls the panel layout of the bubble's monitor.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "app/startup/exit_sequence.hpp"
#include "host/screen_monitor.hpp"
#include "platform/fallback/fallback_factories.hpp"
#include "platform/platform_factories.hpp"
#include "runtime/fake_clock.hpp"

namespace murmurpad::app {
namespace {

namespace asio = boost::asio;
using platform::DockInfo;
using platform::DockPosition;

// The layouts the screens service reports, one per sample; the last one stays.
struct Layouts {
  std::mutex mutex;
  std::deque<std::optional<DockInfo>> next;
  std::optional<DockInfo> take() {
    std::lock_guard lock(mutex);
    std::optional<DockInfo> layout = next.front();
    if (next.size() > 1) next.pop_front();
    return layout;
  }
};

Layouts& layouts() {
  static Layouts instance;
  return instance;
}

class ScriptedScreens final : public platform::PlatformScreens {
 public:
  platform::ScreenMetrics screen_metrics(const platform::MonitorDescription&) override {
    platform::ScreenMetrics metrics;
    metrics.dock = layouts().take();
    return metrics;
  }
  void screens_hook() override {}
};

std::atomic<int> g_resets{0};
std::atomic<int> g_emits{0};

asio::awaitable<Result<>> count_reset() {
  ++g_resets;
  co_return Result<>();
}

TEST(ScreenPolling, OnlyAChangeFromThePreviousSampleIsAnnounced) {
  const DockInfo bottom{.position = DockPosition::Bottom, .size = 48};
  const DockInfo left{.position = DockPosition::Left, .size = 48};
  layouts().next = {bottom, bottom, left, left, std::nullopt, std::nullopt};
  platform::PlatformFactories table = platform::fallback_platform_factories();
  table.screens = [] { return std::make_unique<ScriptedScreens>(); };
  ASSERT_TRUE(platform::register_platform_factories(std::move(table)));

  // Outlives the polling task, which may still sleep on it when the test ends.
  static runtime::FakeClock& clock = *new runtime::FakeClock();
  // Held by the polling task's copy of the hooks only, so it expires when the task has ended.
  auto task_token = std::make_shared<int>(0);
  const std::weak_ptr<int> task_alive = task_token;
  host::ScreenMonitorHooks hooks;
  hooks.emit = [task_token](const nlohmann::ordered_json&) { ++g_emits; };
  task_token.reset();
  hooks.reset_bubble_position = [] { return count_reset(); };
  hooks.bubble_monitor = [] { return platform::MonitorDescription{.width = 1600, .height = 1000}; };
  hooks.clock = &clock;
  // No display is open in this process, so the monitor polls.
  host::init_screen_monitor(std::move(hooks));

  // Samples: bottom (first, silent), bottom, left (a change), left, none (a change), none...
  auto step = [] {
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(host::kScreenPollInterval);
  };
  for (int sample = 0; sample < 2; ++sample) step();
  EXPECT_EQ(g_emits.load(), 0);
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (g_resets.load() < 2 && std::chrono::steady_clock::now() < bound) step();
  for (int sample = 0; sample < 3; ++sample) step();
  EXPECT_EQ(g_emits.load(), 2);
  EXPECT_EQ(g_resets.load(), 2);

  // The task ends at its next wake-up (or at once, when it was awake); it must be gone before the
  // test's statics are.
  host::stop_screen_monitor();
  const auto end_bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!task_alive.expired() && std::chrono::steady_clock::now() < end_bound) {
    if (clock.sleepers() > 0) clock.advance(host::kScreenPollInterval);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(task_alive.expired()) << "the polling task outlived stop_screen_monitor";
}

}  // namespace
}  // namespace murmurpad::app
