// Events from four threads, timers and release polls on a multi-threaded runtime, resets and
// settings applications all at once on one manager. Built in the thread-sanitizer build too
// (scripts/test), where any data race fails the run; here it must also end without a deadlock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "input/trigger_manager.hpp"
#include "input/triggers/trigger_fakes.hpp"
#include "log/log.hpp"
#include "runtime/fake_clock.hpp"
#include "runtime/runtime.hpp"

namespace murmurpad::input::testing {
namespace {

using K = TriggerSourceKind;
using B = TriggerBehavior;

// Modifier flags that flip at random under the event threads' feet.
class StressPlatform final : public TriggerPlatform {
 public:
  // The bits are loaded once, so all four flags in one answer come from the same moment. Bit 16
  // means that no reading is available: a value of 5 gives command and shift, while 16 to 31 give
  // nullopt.
  std::optional<ModifierFlags> modifier_flags() override {
    const unsigned bits = bits_.load();
    if (bits & 16U) return std::nullopt;
    return ModifierFlags{.command = (bits & 1U) != 0,
                         .option = (bits & 2U) != 0,
                         .shift = (bits & 4U) != 0,
                         .control = (bits & 8U) != 0};
  }
  // Shares its bit with the command flag, so the light flips at random as well.
  bool read_capslock_led() override { return (bits_.load() & 1U) != 0; }
  bool set_capslock_led(bool) override { return true; }
  void set_capslock_trigger_mode(bool) override {}
  void set_mouse_intercept_buttons(const std::set<TriggerSource>&) override {}
  // Every start hands the caller a new listener that counts as running, so a restart never gets
  // back a stopped one.
  Result<std::unique_ptr<TriggerKeyListener>> start_key_listener(const TriggerSettings&) override {
    return std::make_unique<StressListener>();
  }
  void set_bits(unsigned bits) { bits_ = bits; }

 private:
  class StressListener final : public TriggerKeyListener {
   public:
    bool is_running() const override { return running_; }
    void configure(const TriggerSettings&) override {}
    void reset_listener_state() override {}
    void stop() override { running_ = false; }

   private:
    bool running_ = true;  // only touched under the manager's lock
  };

  // Atomic because the control thread writes it while other threads read it through the manager.
  std::atomic<unsigned> bits_{0};
};

// The two sets give the same sources different behaviors, and the odd one leaves out ControlShift
// and Option. Switching between them can thus change or remove a trigger while its key is held.
std::vector<TriggerConfig> settings_variant(int variant) {
  const TriggerSource shortcut = TriggerSource::standard_shortcut("Option+Tab");
  if (variant % 2 == 0) {
    return {trigger(K::RightOption, B::Hold),   trigger(K::RightShift, B::SingleOrLong),
            trigger(K::MouseMiddle, B::Toggle), trigger(K::CapsLock, B::ToggleOrHold),
            trigger(shortcut, B::Hold),         trigger(K::ControlShift, B::DoubleTap),
            trigger(K::Option, B::Toggle)};
  }
  return {trigger(K::RightOption, B::Toggle), trigger(K::RightShift, B::Hold),
          trigger(K::MouseMiddle, B::SingleOrLong), trigger(K::CapsLock, B::Hold),
          trigger(shortcut, B::Toggle, TriggerAction::RecordWithEnter)};
}

TEST(TriggerStress, ConcurrentEventsTimersResetsAndAppliesEndCleanly) {
  // Thousands of events: only failures are worth printing.
  log::set_filter(*log::Filter::parse("error"));
  // The clock and runtime are declared before the host and manager built on them, so they are
  // destroyed after them.
  runtime::FakeClock clock;
  runtime::Runtime runtime(runtime::RuntimeOptions{.worker_threads = 3, .blocking_threads = 1});
  auto host = std::make_shared<FakeHost>(clock);
  auto platform = std::make_shared<StressPlatform>();
  std::shared_ptr<TriggerManager> manager = TriggerManager::create(host, clock, runtime.executor());
  manager->install_platform(platform);
  manager->apply_trigger_settings(TriggerSettings{
      .triggers = settings_variant(0), .double_tap_threshold_ms = 320, .hold_threshold_ms = 50});

  // Shift has no trigger in either settings set, so events that match nothing are mixed in too.
  const std::vector<TriggerSource> sources = {
      K::RightOption, K::RightShift,
      K::MouseMiddle, K::CapsLock,
      K::Shift,       K::ControlShift,
      K::Option,      TriggerSource::standard_shortcut("Option+Tab")};
  constexpr int kEventsPerThread = 3000;
  std::atomic<bool> done{false};

  std::vector<std::thread> inputs;
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop changes it while the thread starts.
    // Everything else is captured by reference, so the threads must be joined before this
    // function's locals go away.
    inputs.emplace_back([&, t] {
      // Fixed seeds make each thread's own sequence repeatable, though not the way the threads
      // interleave.
      std::mt19937 random(static_cast<unsigned>(t + 1));
      for (int i = 0; i < kEventsPerThread; ++i) {
        const TriggerSource& source = sources[random() % sources.size()];
        // Presses and releases are drawn independently, so repeated presses and releases without a
        // press occur as well as proper pairs.
        const bool press = (random() & 1U) != 0;
        // One thread uses the dispatching entry point and three the handling one, so both run
        // against each other.
        if (t == 0) {
          manager->dispatch_trigger_event(source, press);
        } else {
          manager->handle_trigger_event(source, press);
        }
        if (i % 97 == 0) manager->handle_enter_key();
      }
    });
  }
  std::thread ticker([&] {
    while (!done) {
      // Five turns cover the initial 50 ms hold threshold, so hold timers come due while events
      // are still arriving.
      clock.advance(std::chrono::milliseconds(10));
      std::this_thread::yield();
    }
  });
  std::thread control([&] {
    std::mt19937 random(99);
    for (unsigned i = 0; !done; ++i) {
      // Values 0 to 31 cover all five bits that the platform reads.
      platform->set_bits(random() % 32);
      // Changes the host's recording state behind the manager's back, so its own belief is often
      // stale.
      host->set_recording((random() & 1U) != 0);
      if (i % 5 == 0) manager->reset_after_recording();
      if (i % 7 == 0) {
        // The variant alternates, with i = 0 taking the even set and i = 7 the odd one, while the
        // hold threshold moves between 30 and 69 ms.
        manager->apply_trigger_settings(TriggerSettings{.triggers = settings_variant(i / 7),
                                                        .double_tap_threshold_ms = 320,
                                                        .hold_threshold_ms = 30U + i % 40U});
      }
      if (i % 11 == 0) manager->restart_key_listener();
      (void)manager->held_hold_source();
      (void)manager->key_listener_running();
      (void)manager->recording();
      std::this_thread::yield();
    }
  });

  // The event threads end first while the clock and control threads keep going; setting done
  // earlier would stop the clock with timers still pending.
  for (std::thread& input : inputs) input.join();
  // Let the timers and polls of the last presses run out against the moving clock.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  done = true;
  ticker.join();
  control.join();
  // Comes after all the joins, so no test thread calls the manager while its runtime shuts down.
  runtime.shutdown();

  // Guards against an empty success in which no event ever reached the host.
  EXPECT_FALSE(host->calls().empty());
  // The manager still answers: nothing is left locked.
  manager->reset_after_recording();
  EXPECT_FALSE(manager->recording());
}

}  // namespace
}  // namespace murmurpad::input::testing
