// PlatformSystemActions on the Linux desktop: notifications through libnotify, with the title
// and the message passed to the notification server as they are (escaped only where the server
// reads the message as markup). Media control is not available yet and answers the fallback's
// "Platform not supported".
#pragma once

#include <memory>

#include "platform/platform_system_actions.hpp"

namespace murmurpad::platform::desktop {

class DesktopSystemActions final : public PlatformSystemActions {
 public:
  DesktopSystemActions();

  Result<> music_play_pause() override { return fallback_->music_play_pause(); }
  Result<> music_next_track() override { return fallback_->music_next_track(); }
  Result<> music_previous_track() override { return fallback_->music_previous_track(); }
  // Fails with "Failed to show notification: <cause>".
  Result<> show_notification(std::string title, std::string body) override;

 private:
  std::unique_ptr<PlatformSystemActions> fallback_;
};

std::unique_ptr<PlatformSystemActions> create_desktop_system_actions();

}  // namespace murmurpad::platform::desktop
