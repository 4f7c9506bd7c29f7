// Where the cue sounds come from: the application's own sound files, the desktop's sound theme
// (freedesktop) standing in for the system sounds, and the half-volume copy of "tink.wav" kept
// in the application's cache directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::platform::sound {

// Overrides where the application's sound files are looked for; when set, no other place is.
inline constexpr const char* kSoundsDirVariable = "MURMURPAD_SOUNDS_DIR";
inline constexpr std::string_view kQuietTinkName = "Murmurpad_tink_quiet.wav";

// The first existing candidate for one of the application's sound files ("tink.wav"): the
// directory named by MURMURPAD_SOUNDS_DIR when set; else "resources/sounds" beside the
// executable, one and two levels up, and "Resources/sounds" one and two levels up; else the
// resources of the source tree the program was built from.
std::optional<std::filesystem::path> find_sound_file(std::string_view name);

// A sound of the desktop's sound theme by its event name ("bell"), from the freedesktop theme
// in the XDG data directories.
std::optional<std::filesystem::path> find_theme_sound(std::string_view event);

// Decoded samples, interleaved 32-bit float.
struct PcmSound {
  std::uint32_t rate = 0;
  std::uint8_t channels = 0;
  std::vector<float> samples;
};

// Any format libsndfile reads (WAV, Ogg Vorbis, ...); the error is libsndfile's text.
Result<PcmSound> decode_sound_file(const std::filesystem::path& path);

// Writes a 16-bit PCM WAV file at `dest` with the channels and rate of the 16-bit PCM WAV file
// `source` and every sample scaled by `scale` (rounded half away from zero, limited to the 16-bit
// range). The file appears whole or not at all: it is written to an exclusive temporary file
// beside it and renamed over it.
Result<> write_scaled_wav(const std::filesystem::path& source, const std::filesystem::path& dest,
                          float scale);

// The quiet copy for `source`, made when it is missing or older than the source. On failure the
// error is logged as "⚠️ Failed to generate quiet wav" and none is given.
std::optional<std::filesystem::path> quiet_copy_of(const std::filesystem::path& source);

}  // namespace murmurpad::platform::sound
