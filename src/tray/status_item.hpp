// The status item "main" on the desktop's tray as the tray's code sees it; the application's is an
// AppIndicator (indicator_status_item.hpp). Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/result.hpp"
#include "tray/tray_pictures.hpp"

namespace murmurpad::tray {

// A native menu built from entries; it lives as long as someone holds it.
class NativeMenu;
using NativeMenuRef = std::shared_ptr<NativeMenu>;

class StatusItem {
 public:
  struct Options {
    std::string id = "main";
    std::string tooltip;
    std::optional<std::string> title;
    bool template_flag = false;
    // Stored only: the desktop's tray decides which click opens the menu.
    bool menu_on_left_click = true;
    // The middle click (SecondaryActivate): the click action, since a left click opens the menu.
    std::function<void()> on_secondary_activate;
  };

  virtual ~StatusItem() = default;
  virtual const std::string& id() const = 0;
  // Encodes the picture (once per distinct picture) and shows it; none clears it.
  virtual Result<> set_icon(const std::optional<TrayImage>& image, bool template_flag) = 0;
  virtual void set_icon_as_template(bool template_flag) = 0;
  virtual void set_tooltip(std::optional<std::string> text) = 0;
  // None leaves the item with an empty menu.
  virtual Result<> set_menu(NativeMenuRef menu) = 0;
  // The text beside the icon.
  virtual void set_title(std::optional<std::string> text) = 0;
  virtual void set_show_menu_on_left_click(bool on) = 0;
  // A hidden item leaves the panel and keeps everything it shows; while hidden the setters only
  // store, and showing it again puts the stored picture, title, tooltip and menu back.
  virtual Result<> set_visible(bool visible) = 0;

  virtual std::optional<std::string> tooltip() const = 0;
  virtual std::optional<std::string> title() const = 0;
  virtual bool menu_on_left_click() const = 0;
  virtual bool visible() const = 0;
  virtual bool template_flag() const = 0;
  virtual std::filesystem::path icon_directory() const = 0;
};

// A fresh identifier for a status item: "1", "2", … in the order asked, process-wide.
std::string next_tray_id();

}  // namespace murmurpad::tray
