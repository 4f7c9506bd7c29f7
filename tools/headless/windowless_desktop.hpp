// The desktop of the driver, which has no windows. The session pool's bubble keeps the
// application's phase, owner, visibility and events (tray::DesktopBubble) over window operations
// that have nothing to draw and always succeed; the tray keeps the speech instance's state and
// priority rules, and its drawing requests go nowhere. The commands of the bubble and the tray
// find no bubble window and no status item, and the permissions tab no main window.
#pragma once

#include <memory>

#include "app/startup/startup_seams.hpp"
#include "sessions/neighbours.hpp"
#include "tray/bubble_visibility.hpp"
#include "tray/tray_desktop.hpp"

namespace murmurpad::headless {

std::shared_ptr<tray::DesktopBubble> windowless_bubble();
std::shared_ptr<sessions::TrayIcon> windowless_tray();

// The tray's desktop for the commands.
tray::TrayDesktop windowless_tray_desktop();

// The seams that show a window.
void add_windowless_seams(app::StartupSeams& seams);

}  // namespace murmurpad::headless
