// The RemoteDesktop portal's restore token, kept in the settings directory so that the desktop
// does not ask for consent again at every start. It grants control of the keyboard: the file is
// private (0600), written atomically.
#pragma once

#include <string>

#include "runtime/result.hpp"

namespace murmurpad::platform::portal {

inline constexpr const char* kRestoreTokenFile = "remote_desktop_restore_token";

// The kept token, empty when there is none (or it cannot be read).
std::string read_restore_token();
Result<> write_restore_token(const std::string& token);

}  // namespace murmurpad::platform::portal
