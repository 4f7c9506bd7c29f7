// WebKit's memory pressure monitor: a thread of the application's process that wakes every five
// seconds to read the system's memory figures and the process's control group (some 800 system
// calls each time), so as to tell the web processes to drop their caches when memory runs short.
// The application's two small pages gain little from that for what it costs an idle application;
// each web process still watches its own footprint against its limit.
#pragma once

namespace murmurpad::host {

// Sets WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR=1; a value the user set is kept. Call first in
// main(), before any thread starts and before WebKit is used.
void leave_out_memory_pressure_monitor();

}  // namespace murmurpad::host
