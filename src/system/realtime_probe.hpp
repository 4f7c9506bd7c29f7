// Whether a Volcano Engine account may use realtime recognition: the realtime WebSocket is
// opened with the account's credentials and closed at once, and the handshake's answer is
// classified. No audio is sent.
#pragma once

#include <string>
#include <string_view>

#include "core/app_state.hpp"

namespace murmurpad::system {

// "wss://" and "ws://" stay, "https://" becomes "wss://", "http://" "ws://", anything else gets
// "wss://" in place of its leading slashes; a blank text gives `fallback`.
std::string normalize_volcano_ws_url(std::string_view text, std::string_view fallback);

// The application state whose stored Volcano Engine key the probe reads when the page sends no
// credentials; set once at start-up.
void set_probe_app_state(core::AppState state);

void register_realtime_probe();

}  // namespace murmurpad::system
