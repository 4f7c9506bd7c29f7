// Fakes for the trigger manager's tests: a host that records every action with the fake clock's
// time, a platform whose modifier flags the test sets, and a driver that plays a timeline of
// input events on a fake clock, running the manager's timer tasks between 10 ms steps.
#pragma once

#include <boost/asio/io_context.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "input/trigger_host.hpp"
#include "input/trigger_manager.hpp"
#include "input/trigger_platform.hpp"
#include "runtime/fake_clock.hpp"

namespace murmurpad::input::testing {

// Records "<ms> <operation>" for every action; queries (is_recording, is_busy) are not recorded.
// Its recording state follows its own start, stop and cancel calls, as the application's would.
class FakeHost final : public TriggerHost {
 public:
  explicit FakeHost(const runtime::Clock& clock) : clock_(clock), start_(clock.now()) {}

  bool is_recording() override;
  void mark_execute_instruction(TriggerAction action) override;
  void capture_selection(TriggerAction action) override;
  void start_recording() override;
  void stop_recording() override;
  void toggle_recording() override;
  void cancel_recording() override;
  void request_enter_after_output() override;
  void send_enter_key() override;
  void send_reset_key(ResetKey key) override;
  bool is_busy() override { return is_recording(); }
  void silent_cancel() override;
  void set_short_press_pending() override;
  void show_bubble_after_short_press() override;
  void show_bubble() override;
  std::optional<RecordingAnalysis> analyze_current_recording(float max_duration_secs) override;
  void emit_enter_key_pressed() override;

  // Milliseconds since the host was made, as its calls are stamped.
  int now_ms() const;
  void set_recording(bool recording);
  void set_analysis(std::optional<RecordingAnalysis> analysis);
  std::vector<std::string> calls() const;

 private:
  void record(const std::string& call);

  const runtime::Clock& clock_;
  const runtime::Clock::SteadyTime start_;
  mutable std::mutex mutex_;
  bool recording_ = false;
  std::optional<RecordingAnalysis> analysis_;
  std::vector<std::string> calls_;
};

class FakeListener final : public TriggerKeyListener {
 public:
  explicit FakeListener(std::vector<std::string>* log) : log_(log) {}
  bool is_running() const override { return running_; }
  void configure(const TriggerSettings& settings) override;
  void reset_listener_state() override { log_->push_back("listener reset"); }
  void stop() override;

 private:
  std::vector<std::string>* log_;
  bool running_ = true;
};

// The manager calls it under its lock; tests read its log when the manager is idle. Only the
// modifier flags may change while timers run.
class FakePlatform final : public TriggerPlatform {
 public:
  std::optional<ModifierFlags> modifier_flags() override;
  bool read_capslock_led() override { return led; }
  bool set_capslock_led(bool on) override;
  void set_capslock_trigger_mode(bool enabled) override;
  void set_mouse_intercept_buttons(const std::set<TriggerSource>& buttons) override;
  Result<std::unique_ptr<TriggerKeyListener>> start_key_listener(
      const TriggerSettings& settings) override;

  // Sets or clears the modifier group(s) of a source.
  void set_key(const TriggerSource& source, bool down);

  bool led = false;
  bool listener_fails = false;
  std::vector<std::string> log;

 private:
  std::mutex flags_mutex_;
  ModifierFlags flags_;
};

// One manager on a fake clock whose timer tasks run on a private io_context polled by the test.
struct ManagerRig {
  ManagerRig();
  ~ManagerRig();
  ManagerRig(const ManagerRig&) = delete;
  ManagerRig& operator=(const ManagerRig&) = delete;

  void apply(std::vector<TriggerConfig> triggers, std::uint64_t hold_ms = 500,
             std::uint64_t double_tap_ms = 320);
  // Runs what is due, then moves the clock to `ms` after the start in 10 ms steps, running the
  // timer tasks that wake at each step.
  void run_until(int ms);
  void press(const TriggerSource& source) { event(source, true); }
  void release(const TriggerSource& source) { event(source, false); }
  // Delivers the event as the key listener would, with the modifier flags following the key.
  void event(const TriggerSource& source, bool is_press);
  int now_ms() const;

  runtime::FakeClock clock;
  boost::asio::io_context io;
  std::shared_ptr<FakeHost> host;
  std::shared_ptr<FakePlatform> platform;
  std::shared_ptr<TriggerManager> manager;

 private:
  void poll();
  runtime::Clock::SteadyTime start_;
};

TriggerConfig trigger(TriggerSource source, TriggerBehavior behavior,
                      TriggerAction action = TriggerAction::Record);

}  // namespace murmurpad::input::testing
