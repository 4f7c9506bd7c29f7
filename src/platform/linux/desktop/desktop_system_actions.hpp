// PlatformSystemActions on the Linux desktop: notifications through libnotify, with the title
// and the message passed to the notification server as they are (escaped only where the server
// reads the message as markup); the media keys through MPRIS (mpris_player.hpp).
#pragma once

#include <memory>

#include "platform/platform_system_actions.hpp"

namespace murmurpad::platform::desktop {

class DesktopSystemActions final : public PlatformSystemActions {
 public:
  Result<> music_play_pause() override;
  Result<> music_next_track() override;
  Result<> music_previous_track() override;
  // Fails with "Failed to show notification: <cause>".
  Result<> show_notification(std::string title, std::string body) override;
};

std::unique_ptr<PlatformSystemActions> create_desktop_system_actions();

}  // namespace murmurpad::platform::desktop
