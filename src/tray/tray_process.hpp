// The process's tray: the speech and the shell instance of the tray code, each with its own
// installed and replaced menus, both drawing on the one status item "main" through the main
// thread; the start-up step that creates the status item; the redraw, tooltip and menu rebuild
// that run on the main thread.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "core/app_state.hpp"
#include "runtime/result.hpp"
#include "tray/status_item.hpp"
#include "tray/tray_actions.hpp"
#include "tray/tray_state.hpp"

namespace murmurpad::tray {

inline constexpr std::string_view kTrayTooltip = "Murmurpad";

// The menu installed on the status item by one instance and the three it last replaced.
struct TrayMenuSlots {
  std::mutex active_mutex;
  NativeMenuRef active;
  std::mutex stale_mutex;
  std::deque<NativeMenuRef> stale;
};

// Records `menu` as the active one, keeps the one it replaces among the three newest stale
// menus, and sets it on the status item (none removes the menu).
void install_tray_menu(TrayMenuSlots& slots, StatusItem& item, NativeMenuRef menu);

// Set once at start-up: the state the menu and the icon read and the actions' services.
void set_tray_host(core::AppState state, std::shared_ptr<TrayServices> services);

TrayInstance& speech_tray();
TrayInstance& shell_tray();
TrayMenuSlots& menu_slots(TrayInstanceKind kind);

// Main thread.
void redraw_tray_icon(TrayIconRequest request);
// The item's title (and the description of its picture) for the state: the application's name
// while ready, with what it is doing while recording or transcribing, in the interface language.
std::string tray_title_for(TrayState state, std::string_view language);
void apply_tray_tooltip(TrayState state);

// Start-up's tray step: creates "main" with the tooltip, the template flag of the setting and
// the first menu (start-up then asks the shell instance for Ready and a menu rebuild).
Result<> create_tray();

// The actions over the host's services and the shell instance.
TrayActionsRef tray_actions();

}  // namespace murmurpad::tray
