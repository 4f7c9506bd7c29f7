// The capture stream's fragments against a private daemon: an idle stream wakes its reader a few
// times a second, a recording's short fragments many times, and the change goes both ways.
#include "platform/linux/pulse/pulse_record_stream.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::platform::pulse {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// When the data callback ran. The buffers of one fragment may come in several pieces at once, so
// arrivals closer than 5 ms count as one delivery.
class Arrivals {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    times_.push_back(Clock::now());
  }
  // Deliveries per second over the last `window`.
  double rate_over(std::chrono::milliseconds window) {
    std::this_thread::sleep_for(window);
    std::lock_guard lock(mutex_);
    const Clock::time_point from = Clock::now() - window;
    std::size_t deliveries = 0;
    Clock::time_point last{};
    for (Clock::time_point at : times_) {
      if (at < from) continue;
      if (deliveries == 0 || at - last > 5ms) ++deliveries;
      last = at;
    }
    return double(deliveries) / std::chrono::duration<double>(window).count();
  }

 private:
  std::mutex mutex_;
  std::vector<Clock::time_point> times_;
};

TEST(PulseRecordStream, IdleFragmentsAreLongAndARecordingsShort) {
  testing::TempHome home;
  testing::PulseSession pulse;
  pulse.add_microphone("mic1", "Test Mic One");
  Arrivals arrivals;
  Result<std::unique_ptr<RecordStream>> stream = RecordStream::create(
      {.rate = 48000, .channels = 2}, [&](std::span<const float>) { arrivals.add(); }, nullptr);
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->start("mic1"));

  // Settled into its rhythm first: the stream's first data can come early.
  std::this_thread::sleep_for(1s);
  EXPECT_LE(arrivals.rate_over(2s), 4.0);

  ASSERT_TRUE((*stream)->use_fragment(kRecordingFragment, true));
  std::this_thread::sleep_for(200ms);
  EXPECT_GE(arrivals.rate_over(1s), 40.0);

  ASSERT_TRUE((*stream)->use_fragment(kIdleFragment, false));
  std::this_thread::sleep_for(1s);
  EXPECT_LE(arrivals.rate_over(2s), 4.0);
}

TEST(PulseRecordStream, AFragmentChangeOnABrokenStreamIsAnError) {
  testing::TempHome home;
  testing::PulseSession pulse;
  const testing::TestMicrophone microphone = pulse.add_microphone("mic1", "Test Mic One");
  Result<std::unique_ptr<RecordStream>> stream = RecordStream::create(
      {.rate = 48000, .channels = 2}, [](std::span<const float>) {}, [](const std::string&) {});
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->start("mic1"));
  pulse.remove_microphone(microphone);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE((*stream)->use_fragment(kRecordingFragment, true));
}

}  // namespace
}  // namespace murmurpad::platform::pulse
