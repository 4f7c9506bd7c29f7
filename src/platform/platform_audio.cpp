#include "platform/platform_audio.hpp"

#include <utility>

namespace murmurpad::platform {

Result<> PlatformAudio::mute_system_output() {
  return switch_mute_to(true);
}

Result<> PlatformAudio::unmute_system_output() {
  return switch_mute_to(false);
}

// The toggle answers the state it wrote: when the output changed between the query and the
// toggle, flipping it lands on the wrong state, which is reported rather than taken for success.
Result<> PlatformAudio::switch_mute_to(bool muted) {
  auto current = is_system_muted();
  if (!current) return fail(std::move(current.error()));
  if (*current == muted) return {};
  auto toggled = toggle_system_mute();
  if (!toggled) return fail(std::move(toggled.error()));
  if (*toggled == muted) return {};
  return fail(muted ? "Failed to mute: toggle operation did not result in muted state"
                    : "Failed to unmute: toggle operation did not result in unmuted state");
}

}  // namespace murmurpad::platform
