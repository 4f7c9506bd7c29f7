// The bubble and the status item of the driver, which has no windows: the bubble's phase, owner,
// visibility and events are the application's own (tray::DesktopBubble), over window operations
// that have nothing to draw and always succeed; the tray keeps the speech instance's state and
// priority rules, and its drawing requests go nowhere.
#pragma once

#include <memory>

#include "sessions/neighbours.hpp"
#include "tray/bubble_visibility.hpp"

namespace murmurpad::headless {

std::shared_ptr<tray::DesktopBubble> windowless_bubble();
std::shared_ptr<sessions::TrayIcon> windowless_tray();

}  // namespace murmurpad::headless
