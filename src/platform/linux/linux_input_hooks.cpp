#include "platform/linux/linux_input_hooks.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "input/keyboard_simulator.hpp"
#include "input/raw_input_availability.hpp"
#include "platform/linux/portal/portal_keyboard_simulator.hpp"
#include "platform/linux/portal/portal_shortcuts.hpp"
#include "platform/linux/session_type.hpp"
#include "platform/linux/wayland/virtual_keyboard.hpp"
#include "platform/linux/wayland/wayland_keyboard_simulator.hpp"
#include "platform/linux/x11/x11_input_hub.hpp"

namespace murmurpad::platform {
namespace {

constexpr std::string_view kRawInputUnavailable =
    "In a Wayland session the desktop shows the keyboard and the mouse only to the window with "
    "the focus: Caps Lock, a lone modifier key and mouse buttons cannot start a dictation. Bind a "
    "key combination in the desktop's settings to \"murmurpad --toggle\" (or --start and --stop) "
    "instead.";

}  // namespace

void install_linux_input_hooks() {
  if (wayland_session()) {
    input::set_raw_input_unavailable(std::string(kRawInputUnavailable));
    // First: the X11 hub installs its XTest simulator only where none is installed yet. Where the
    // compositor offers no virtual keyboard (GNOME, KDE), the desktop portal's remote control
    // types; without either, XTest still reaches XWayland's windows.
    if (wayland::virtual_keyboard_offered()) {
      input::install_keyboard_simulator_factory(wayland::create_wayland_keyboard_simulator);
    } else if (portal::remote_desktop_offered()) {
      input::install_keyboard_simulator_factory(portal::create_portal_keyboard_simulator);
      portal::open_remote_desktop_session_soon();
    }
    // The same for the shortcuts: the portal's binding holds whichever window has the focus, the
    // X11 hub's grabs only while an XWayland window has it.
    if (portal::global_shortcuts_offered()) {
      input::install_global_shortcut_plugin(portal::create_portal_shortcut_plugin());
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return;
  }
  (void)x11::install_x11_input_hooks();
}

}  // namespace murmurpad::platform
