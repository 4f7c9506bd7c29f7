// Keeps realtime text out of the bubble until the recording has sounded like voice: fed with
// every live chunk, it opens for good on the first chunk whose peak or RMS reaches the limit
// (strict during the first second of audio, loose after it). The audio itself is never held back.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "sessions/session_events.hpp"

namespace murmurpad::realtime {

class SilenceGate {
 public:
  void feed(const sessions::AudioChunk& chunk);
  bool is_released() const;
  std::uint64_t elapsed_ms() const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t elapsed_ms_ = 0;
  bool released_ = false;
};

using SharedSilenceGate = std::shared_ptr<SilenceGate>;

}  // namespace murmurpad::realtime
