// The tray's services as the application provides them: the recording commands of the session
// pool, the focused application's text output, the shell's windows, events and opener. What
// has no subsystem yet (provider, language and target saves from the tray, the update trigger,
// usage reports, achievements, the quit dialog) answers "<operation> is not available yet"; the
// quit dialog's stand-in quits.
#pragma once

#include <memory>

#include "tray/tray_services.hpp"

namespace murmurpad::tray {

std::shared_ptr<TrayServices> make_desktop_tray_services();

}  // namespace murmurpad::tray
