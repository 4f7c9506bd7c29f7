// The status item "main" on the desktop's tray: an AppIndicator (StatusNotifierItem) whose
// pictures are PNG files in a private directory and whose menu goes out over dbusmenu. Its title
// stands in for the tooltip, which the protocol lacks. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/result.hpp"
#include "tray/tray_menu.hpp"
#include "tray/tray_pictures.hpp"

namespace murmurpad::tray {

// The picture as PNG bytes.
Result<std::string> encode_tray_png(const TrayImage& image);

// A native menu built from entries; it lives as long as someone holds it.
class NativeMenu;
using NativeMenuRef = std::shared_ptr<NativeMenu>;

// `on_choice` receives the identifier of every chosen item.
NativeMenuRef make_native_menu(const TrayMenu& menu, std::function<void(std::string)> on_choice);

class StatusItem {
 public:
  struct Options {
    std::string id = "main";
    std::string tooltip;
    bool template_flag = false;
    // The middle click (SecondaryActivate): the click action, since a left click opens the menu.
    std::function<void()> on_secondary_activate;
  };

  virtual ~StatusItem() = default;
  // Encodes the picture (once per distinct picture) and shows it; none clears it.
  virtual Result<> set_icon(const std::optional<TrayImage>& image, bool template_flag) = 0;
  virtual void set_icon_as_template(bool template_flag) = 0;
  virtual void set_tooltip(std::optional<std::string> text) = 0;
  // None leaves the item with an empty menu.
  virtual Result<> set_menu(NativeMenuRef menu) = 0;

  virtual std::optional<std::string> tooltip() const = 0;
  virtual bool template_flag() const = 0;
  virtual std::filesystem::path icon_directory() const = 0;
};

// Creates the process's status item; fails when one exists or the pictures' directory cannot be
// made.
Result<> create_status_item(StatusItem::Options options);
// The status item by identifier; null before creation.
StatusItem* find_status_item(std::string_view id);

}  // namespace murmurpad::tray
