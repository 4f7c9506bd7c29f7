// The native menus of the last two menus the tray installed, with the entries they show. The
// recording and the idle menu alternate twice per dictation, and building a native menu takes
// the main thread for milliseconds: a rebuild that comes back to one of the two installs its
// native menu again. Main thread only.
#pragma once

#include <deque>
#include <functional>

#include "tray/status_item.hpp"
#include "tray/tray_menu.hpp"

namespace murmurpad::tray {

class RecentNativeMenus {
 public:
  using Make = std::function<NativeMenuRef(const TrayMenu& menu)>;

  // The kept native menu of entries equal to `menu`, else a new one from `make`, which is kept
  // in place of the older of the two. With `fresh` the menu is always made anew.
  NativeMenuRef menu_for(const TrayMenu& menu, bool fresh, const Make& make);

 private:
  struct Kept {
    TrayMenu menu;
    NativeMenuRef native;
  };
  std::deque<Kept> kept_;  // the newest first
};

}  // namespace murmurpad::tray
