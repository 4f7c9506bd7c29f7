// AudioControl: muting the system output for the duration of a recording. One shared object
// serves every task; its operations run the sound-server work on the blocking pool. A caller
// keeps its shared_ptr alive until an awaited operation has ended.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/result.hpp"

namespace murmurpad::platform {

// What mute_for_recording() did, so that restore_after_recording() undoes exactly that.
struct RecordingAudioState {
  bool muted_by_us = false;  // mute_for_recording() switched the mute on
  bool was_muted = false;    // the output was muted already
  // False when mute_for_recording() switched the mute on; absent when the output was muted
  // already.
  std::optional<bool> prior_mute;

  bool operator==(const RecordingAudioState&) const = default;
};

// Which kind of control answers; nothing depends on it beyond telling the fallback apart.
enum class AudioControlKind : std::uint8_t {
  SystemMixer = 0,
  Unsupported = 2,
};

class AudioControl {
 public:
  virtual ~AudioControl() = default;

  virtual std::string control_name() const = 0;
  virtual AudioControlKind platform_kind() const = 0;
  virtual boost::asio::awaitable<Result<RecordingAudioState>> mute_for_recording() = 0;
  virtual boost::asio::awaitable<Result<>> restore_after_recording(RecordingAudioState state) = 0;
  virtual boost::asio::awaitable<Result<bool>> is_output_muted() = 0;
  virtual boost::asio::awaitable<Result<float>> get_output_volume() = 0;
  virtual boost::asio::awaitable<Result<>> set_output_volume(float level) = 0;
  virtual boost::asio::awaitable<Result<>> mute_output() = 0;
  virtual boost::asio::awaitable<Result<>> unmute_output() = 0;
};

}  // namespace murmurpad::platform
