// The flags and the counter through which the tray code of one instance coordinates: the
// animation tasks run while their flag is set, a provider transcription marks itself busy and
// manual re-transcriptions are counted. All are sequentially consistent atomics; flags are
// written by exchange and the counter never goes below zero.
#pragma once

#include <atomic>
#include <cstdint>

namespace murmurpad::tray {

struct TrayFlags {
  std::atomic<bool> recording_animation{false};
  std::atomic<bool> transcribing_animation{false};
  std::atomic<bool> provider_busy{false};
  std::atomic<std::uint64_t> manual_transcriptions{0};
};

}  // namespace murmurpad::tray
