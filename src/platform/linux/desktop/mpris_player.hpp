// Media keys through MPRIS on the session bus: the command goes to the player that is playing,
// else to the first player by name.
#pragma once

#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::platform::desktop {

// `method` is "PlayPause", "Next" or "Previous" of org.mpris.MediaPlayer2.Player. Fails with
// "No media player found" when no player is on the bus, else "Failed to control media player: "
// followed by the bus's error.
Result<> send_to_media_player(std::string_view method);

}  // namespace murmurpad::platform::desktop
