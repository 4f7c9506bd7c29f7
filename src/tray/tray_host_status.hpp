// Whether the session bus lacks a tray host, as the main window's page asks for it: without one
// the page says once how to reach Murmurpad again. The watch over the bus (tray_host_watch.hpp)
// keeps it; "tray-host-status" {"missing": bool} announces each change.
#pragma once

namespace murmurpad::tray {

// Any thread.
void set_tray_host_missing(bool missing);
bool tray_host_missing();

// get_tray_host_status: {"missing": bool}.
void register_tray_host_commands();

}  // namespace murmurpad::tray
