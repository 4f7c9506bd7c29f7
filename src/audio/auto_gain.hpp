// Automatic gain control for a finished recording: quiet passages that stand clearly above the
// background are raised towards a fixed RMS level, frame by frame, with a smoothly moving gain
// and a soft knee towards full scale. The gain never drops below 1.0; only the knee lowers
// samples, and only those above it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace murmurpad::audio {

// The switch of the setting `auto_gain_control`; off until start-up or the settings command
// sets it. Read without locking.
bool auto_gain_enabled();
void set_auto_gain_enabled(bool enabled);

// The samples after gain control when the switch is on, else an unchanged copy. Never fails;
// the result has the input's length.
std::vector<float> apply_auto_gain(std::span<const float> samples, std::uint32_t sample_rate);

// The gain control itself, whatever the switch says. Below 50 Hz a frame holds no sample and
// the input comes back unchanged.
std::vector<float> auto_gain(std::span<const float> samples, std::uint32_t sample_rate);

}  // namespace murmurpad::audio
