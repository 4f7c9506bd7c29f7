// The timing rules on the real clock, once each: the hold timer starts a held key's recording
// after the threshold, and the release poll ends it about 100 ms after a key-up nobody reported.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "input/triggers/trigger_fakes.hpp"
#include "runtime/runtime.hpp"

namespace murmurpad::input::testing {
namespace {

using namespace std::chrono_literals;

// Waits (in real time) until the host has made `count` calls; false after `limit`.
bool wait_for_calls(const FakeHost& host, std::size_t count, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (host.calls().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

int call_ms(const std::string& call) {
  return std::stoi(call.substr(0, call.find(' ')));
}

TEST(TriggerRealTime, HoldTimerAndReleasePoll) {
  runtime::Runtime runtime(runtime::RuntimeOptions{.worker_threads = 2, .blocking_threads = 1});
  runtime::Clock& clock = runtime::real_clock();
  auto host = std::make_shared<FakeHost>(clock);
  auto platform = std::make_shared<FakePlatform>();
  std::shared_ptr<TriggerManager> manager = TriggerManager::create(host, clock, runtime.executor());
  manager->install_platform(platform);
  manager->apply_trigger_settings(
      TriggerSettings{.triggers = {trigger(TriggerSourceKind::RightOption, TriggerBehavior::Hold)},
                      .hold_threshold_ms = 200});

  platform->set_key(TriggerSourceKind::RightOption, true);
  manager->dispatch_trigger_event(TriggerSourceKind::RightOption, true);
  ASSERT_TRUE(wait_for_calls(*host, 3, 2s));
  const std::vector<std::string> started = host->calls();
  EXPECT_EQ(started[1].substr(started[1].find(' ')), " start_recording");
  EXPECT_GE(call_ms(started[1]), 200);
  EXPECT_LT(call_ms(started[1]), 1200);  // a loaded machine may be late, never early

  // The key-up the listener never reports.
  const int released_at = host->now_ms();
  platform->set_key(TriggerSourceKind::RightOption, false);
  ASSERT_TRUE(wait_for_calls(*host, 5, 2s));
  const std::vector<std::string> calls = host->calls();
  EXPECT_EQ(calls.back().substr(calls.back().find(' ')), " stop_recording");
  EXPECT_LT(call_ms(calls.back()) - released_at, 1000);
  runtime.shutdown();
}

}  // namespace
}  // namespace murmurpad::input::testing
