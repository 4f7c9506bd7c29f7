// The status item as an AppIndicator (StatusNotifierItem) whose pictures are PNG files in a
// private directory and whose menu goes out over dbusmenu. Its title and its ToolTip property
// (status_notifier_tooltip.hpp) carry the tooltip. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "tray/status_item.hpp"
#include "tray/tray_menu.hpp"
#include "tray/tray_pictures.hpp"

namespace murmurpad::tray {

// The picture as PNG bytes.
Result<std::string> encode_tray_png(const TrayImage& image);

// `on_choice` receives the identifier of every chosen item.
NativeMenuRef make_native_menu(const TrayMenu& menu, std::function<void(std::string)> on_choice);

// Creates the process's status item; fails off the main thread ("not on the main thread"), when
// one exists, or when the pictures' directory cannot be made.
Result<> create_status_item(StatusItem::Options options);
// The status item by identifier; null before creation.
StatusItem* find_status_item(std::string_view id);

}  // namespace murmurpad::tray
