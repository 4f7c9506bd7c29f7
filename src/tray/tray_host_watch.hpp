// Whether a tray host (a StatusNotifierWatcher) is on the session bus. Without one the status
// item shows nowhere, and an application started in the background could not be reached: the
// main window comes forward whenever no host is there, at start and each time the host goes away.
#pragma once

namespace murmurpad::tray {

// Main thread. Watches from the first call on; later calls do nothing.
void watch_tray_host();

}  // namespace murmurpad::tray
