// The capture callback allocates nothing per buffer once a recording runs: every operator new in
// the process is counted while 10 ms buffers of 48 kHz stereo pass through it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "audio/capture_callback.hpp"
#include "audio/persistent_audio_manager.hpp"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace murmurpad::audio {
namespace {

TEST(CaptureCallback, NoHeapAllocationPerBufferInSteadyState) {
  PersistentAudioManager& manager = persistent_audio_manager();
  manager.sample_rate.store(48000);
  manager.recording.store(true);
  manager.samples.reserve(48000 * 20);
  LevelMailbox mailbox;
  CaptureCallback callback(2, 48000, mailbox);
  std::vector<float> buffer(960);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = (i % 7) * 0.1f - 0.3f;
  for (int warm = 0; warm < 10; ++warm) callback(buffer);
  const long before = g_allocations.load();
  // Spread over a few level ticks (one per 50 ms), so their waveform and hand-off are counted.
  for (int i = 0; i < 300; ++i) {
    callback(buffer);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(g_allocations.load() - before, 0);
  std::lock_guard lock(manager.samples_mutex);
  EXPECT_EQ(manager.samples.size(), 310u * 480u);
  EXPECT_TRUE(mailbox.wait().has_value());
}

}  // namespace
}  // namespace murmurpad::audio
