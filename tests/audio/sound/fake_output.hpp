// A stand-in for the sound server's output in the audio tests: a mute switch, the cues played,
// and failures on demand. The process-wide platform table is pointed at it once, so the cue
// functions and every PlatformAudio made from the table reach the same output.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fallback/fallback_factories.hpp"
#include "platform/platform_factories.hpp"
#include "runtime/fake_clock.hpp"
#include "runtime/task.hpp"

namespace murmurpad::audio::testing {

struct FakeOutput {
  std::mutex mutex;
  bool muted = false;
  int mute_writes = 0;
  int unmute_writes = 0;
  bool fail_query = false;
  bool fail_unmute = false;
  bool fail_cues = false;
  std::vector<platform::CueSound> cues;

  // The user's own switch, outside every guard.
  void set_muted_by_user(bool value) {
    std::lock_guard lock(mutex);
    muted = value;
  }
  bool is_muted() {
    std::lock_guard lock(mutex);
    return muted;
  }
  std::vector<platform::CueSound> played() {
    std::lock_guard lock(mutex);
    return cues;
  }
};

class FakeAudio final : public platform::PlatformAudio {
 public:
  explicit FakeAudio(std::shared_ptr<FakeOutput> output) : output_(std::move(output)) {}

  Result<> play_cue_sound(platform::CueSound cue) override {
    std::lock_guard lock(output_->mutex);
    if (output_->fail_cues) return fail("cue refused");
    output_->cues.push_back(cue);
    return {};
  }
  Result<> set_system_volume(float) override { return {}; }
  Result<float> get_system_volume() override { return 1.0F; }
  Result<bool> toggle_system_mute() override {
    std::lock_guard lock(output_->mutex);
    if (output_->muted && output_->fail_unmute) return fail("unmute refused");
    output_->muted = !output_->muted;
    ++(output_->muted ? output_->mute_writes : output_->unmute_writes);
    return output_->muted;
  }
  Result<bool> is_system_muted() override {
    std::lock_guard lock(output_->mutex);
    if (output_->fail_query) return fail("query refused");
    return output_->muted;
  }

 private:
  std::shared_ptr<FakeOutput> output_;
};

// The output behind the process-wide platform table, installed on first use and cleared for
// each test.
inline std::shared_ptr<FakeOutput> fresh_fake_output() {
  static const std::shared_ptr<FakeOutput> output = [] {
    auto shared = std::make_shared<FakeOutput>();
    platform::PlatformFactories table = platform::fallback_platform_factories();
    table.audio = [shared] { return std::make_unique<FakeAudio>(shared); };
    platform::register_platform_factories(std::move(table));
    return shared;
  }();
  std::lock_guard lock(output->mutex);
  output->muted = false;
  output->mute_writes = output->unmute_writes = 0;
  output->fail_query = output->fail_unmute = output->fail_cues = false;
  output->cues.clear();
  return output;
}

// Waits for a task that sleeps on `clock`, moving the clock on in steps whenever at least
// `sleepers` waits are pending on it (a time limit around a sleep is one more) and have stayed
// so for a moment, so that work on the blocking pool finishes before time moves.
template <class T>
runtime::JoinResult<T> drive(runtime::FakeClock& clock, runtime::JoinHandle<T> task,
                             std::size_t sleepers = 1,
                             runtime::FakeClock::Duration step = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!task.is_finished() && std::chrono::steady_clock::now() < deadline) {
    const std::size_t pending = clock.sleepers();
    if (pending >= sleepers) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!task.is_finished() && clock.sleepers() == pending) clock.advance(step);
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  return task.wait();
}

}  // namespace murmurpad::audio::testing
