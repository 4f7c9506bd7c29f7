// Start-up brings launch at login in line with the stored auto_start choice (true on a first run,
// which is stored then). The system state is only logged before; the choice is applied in every
// case and then verified.
#pragma once

namespace murmurpad::autostart {

void sync_launch_at_login();

}  // namespace murmurpad::autostart
