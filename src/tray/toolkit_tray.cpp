/*
 * Gathers the toolkit's free functions into one TrayDesktop. Calling it opens no window and makes
 * no item: each function runs when its member is called.
 */
#include "tray/toolkit_tray.hpp"

#include "tray/bubble_window.hpp"
#include "tray/indicator_status_item.hpp"
#include "tray/quit_dialog.hpp"

namespace murmurpad::tray {

TrayDesktop toolkit_tray_desktop() {
  // The initialisers must keep the order of TrayDesktop's members. One left out would be an empty
  // std::function, which throws when called.
  return TrayDesktop{.bubble = desktop_bubble,
                     .create_bubble_window = create_bubble_window,
                     .update_bubble_window_size = update_bubble_window_size,
                     .refresh_bubble_shape = refresh_bubble_shape,
                     .set_bubble_opacity = set_bubble_opacity,
                     .reset_bubble_position = reset_bubble_position,
                     .create_status_item = create_status_item,
                     .find_status_item = find_status_item,
                     .make_native_menu = make_native_menu,
                     .ask_quit_confirmation = ask_quit_confirmation};
}

}  // namespace murmurpad::tray
