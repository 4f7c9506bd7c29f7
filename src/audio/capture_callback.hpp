// The work done for each buffer the capture stream delivers, on the sound server's callback
// thread: the gate (only while a recording runs), the down-mix to mono, the collection and the
// hand-off to the session pool, and the level tick with its waveform. Nothing here allocates once
// the buffers have reached their size, and nothing waits except for the short copy locks; the
// level tick is posted to the capture thread, which builds and sends the event.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace murmurpad::audio {

inline constexpr std::size_t kWaveformPoints = 96;
inline constexpr auto kLevelInterval = std::chrono::milliseconds(50);

// Up to 96 evenly spaced mono values of one buffer, clamped to [-1, 1].
struct Waveform {
  std::array<float, kWaveformPoints> points{};
  std::size_t count = 0;
};

struct LevelTick {
  float level = 0.0f;  // RMS of all raw samples of the buffer, at most 1.0
  Waveform waveform;
};

// Mixes interleaved samples of `channels` channels to mono into `mono` (its capacity is kept): each
// group of `channels` samples gives its mean, a last shorter group the mean of what it has. When
// `waveform` is given, it receives the picks of the tick.
void downmix(std::span<const float> interleaved, unsigned channels, std::vector<float>& mono,
             Waveform* waveform);

// sqrt(sum of squares / n) over all raw samples, capped at 1.0; 0 for an empty buffer.
float buffer_level(std::span<const float> interleaved);

// The latest level tick, from the callback to the capture thread.
class LevelMailbox {
 public:
  void post(const LevelTick& tick);
  // Waits for a posted tick or a wake(); answers the tick, if one came.
  std::optional<LevelTick> wait();
  void wake();

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::optional<LevelTick> tick_;
  bool woken_ = false;
};

// The data callback of one stream.
class CaptureCallback {
 public:
  CaptureCallback(unsigned channels, std::uint32_t sample_rate, LevelMailbox& mailbox);
  void operator()(std::span<const float> interleaved);

 private:
  unsigned channels_;
  std::uint32_t sample_rate_;
  LevelMailbox& mailbox_;
  std::vector<float> mono_;
  LevelTick tick_;
};

// Whether this buffer brings a level tick: none yet, or 50 ms since the last one (process-wide,
// shared by all streams). Sets the tick time when it answers true.
bool take_level_tick(std::chrono::steady_clock::time_point now);

}  // namespace murmurpad::audio
