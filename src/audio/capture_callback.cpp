/*
 * Turns each buffer delivered during a recording into mono samples for the manager's collection
 * and the installed sink, and now and then into a level tick. The waveform is picked in the same
 * pass as the down-mix, while the level comes from the raw samples. A finished tick goes into a
 * mailbox with a single slot, so a slow reader gets the newest tick and not a queue of old ones.
 */
#include "audio/capture_callback.hpp"

#include <algorithm>
#include <cmath>

#include "audio/audio_sinks.hpp"
#include "audio/persistent_audio_manager.hpp"

namespace murmurpad::audio {
namespace {

// Mono samples a buffer of 10 ms at 48 kHz gives, times four: room for the buffers the server
// sends, so the mono list is not grown in the callback.
constexpr std::size_t kInitialMonoCapacity = 2048;

std::mutex g_level_tick_mutex;
std::optional<std::chrono::steady_clock::time_point> g_level_tick;

}  // namespace

void downmix(std::span<const float> interleaved, unsigned channels, std::vector<float>& mono,
             Waveform* waveform) {
  mono.clear();
  if (interleaved.empty()) return;
  const std::size_t width = std::max(channels, 1u);
  const std::size_t frames = std::max<std::size_t>(interleaved.size() / width, 1);
  float step = 0.0f;
  float next_pick = 0.0f;
  if (waveform != nullptr) {
    waveform->count = 0;
    // With 480 frames the step is 5 and the picks are frames 0, 5, 10 up to 475. With fewer than
    // 96 frames the step stays 1 and every frame is picked.
    step = std::max(static_cast<float>(frames) / 96.0f, 1.0f);
  }
  for (std::size_t start = 0, i = 0; start < interleaved.size(); start += width, ++i) {
    const std::size_t end = std::min(start + width, interleaved.size());
    float value = interleaved[start];
    if (width > 1) {
      float sum = 0.0f;
      for (std::size_t k = start; k < end; ++k) sum += interleaved[k];
      value = sum / static_cast<float>(end - start);
    }
    if (waveform != nullptr && static_cast<float>(i) >= next_pick &&
        waveform->count < kWaveformPoints) {
      waveform->points[waveform->count++] = std::clamp(value, -1.0f, 1.0f);
      next_pick += step;
    }
    mono.push_back(value);
  }
}

float buffer_level(std::span<const float> interleaved) {
  if (interleaved.empty()) return 0.0f;
  float sum = 0.0f;
  for (float sample : interleaved) sum += sample * sample;
  return std::min(std::sqrt(sum / static_cast<float>(interleaved.size())), 1.0f);
}

bool take_level_tick(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(g_level_tick_mutex);
  // The cast drops fractions, so a gap of 49.9 ms counts as 49 and is refused.
  if (g_level_tick &&
      std::chrono::duration_cast<std::chrono::milliseconds>(now - *g_level_tick) < kLevelInterval) {
    return false;
  }
  g_level_tick = now;
  return true;
}

void LevelMailbox::post(const LevelTick& tick) {
  {
    std::lock_guard lock(mutex_);
    // An unread tick is overwritten.
    tick_ = tick;
  }
  posted_.notify_one();
}

std::optional<LevelTick> LevelMailbox::wait() {
  std::unique_lock lock(mutex_);
  // The flag keeps a wake() that comes before the wait from being lost.
  posted_.wait(lock, [this] { return tick_.has_value() || woken_; });
  woken_ = false;
  std::optional<LevelTick> tick;
  tick.swap(tick_);
  return tick;
}

void LevelMailbox::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  posted_.notify_one();
}

CaptureCallback::CaptureCallback(unsigned channels, std::uint32_t sample_rate,
                                 LevelMailbox& mailbox)
    : channels_(channels), sample_rate_(sample_rate), mailbox_(mailbox) {
  mono_.reserve(kInitialMonoCapacity);
}

void CaptureCallback::operator()(std::span<const float> interleaved) {
  PersistentAudioManager& manager = persistent_audio_manager();
  if (manager.stop_requested.load()) return;
  RecordingAudioSink* sink = recording_audio_sink();
  // An installed sink alone decides whether to collect; the manager's flag counts only without
  // one.
  const bool collecting = sink != nullptr ? sink->is_recording() : manager.recording.load();
  if (!collecting) return;

  const bool tick = take_level_tick(std::chrono::steady_clock::now());
  downmix(interleaved, channels_, mono_, tick ? &tick_.waveform : nullptr);
  {
    // The lock covers just the append and is released before the sink is called.
    std::lock_guard lock(manager.samples_mutex);
    manager.samples.insert(manager.samples.end(), mono_.begin(), mono_.end());
  }
  if (sink != nullptr) sink->push_samples(mono_, sample_rate_);
  if (tick) {
    // An empty buffer yields no picks, so a single zero keeps the waveform from being empty.
    if (tick_.waveform.count == 0) tick_.waveform.points[tick_.waveform.count++] = 0.0f;
    tick_.level = buffer_level(interleaved);
    mailbox_.post(tick_);
  }
}

}  // namespace murmurpad::audio
