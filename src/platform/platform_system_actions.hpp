// PlatformSystemActions: the media player's playback keys and desktop notifications.
#pragma once

#include <string>

#include "runtime/result.hpp"

namespace murmurpad::platform {

class PlatformSystemActions {
 public:
  virtual ~PlatformSystemActions() = default;

  virtual Result<> music_play_pause() = 0;
  virtual Result<> music_next_track() = 0;
  virtual Result<> music_previous_track() = 0;
  virtual Result<> show_notification(std::string title, std::string body) = 0;
};

}  // namespace murmurpad::platform
