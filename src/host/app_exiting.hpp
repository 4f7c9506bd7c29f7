// The process-wide exiting flag. Once it is set (by the tray's Quit or by the exit sequence) it
// stays set: background work reads it and starts nothing new, and no event reaches the pages any
// more.
#pragma once

namespace murmurpad::host {

bool app_exiting();
// Sets the flag; answers whether it was set already.
bool set_app_exiting();

}  // namespace murmurpad::host
