// Desktop notifications through libnotify (the session's notification server). The texts are
// handed over as they are, as arguments, never spliced into anything.
#pragma once

#include <string>

#include "runtime/result.hpp"

namespace murmurpad::host {

// Shows one notification; "Failed to show notification: <cause>" when the server refuses it.
// The application's desktop (toolkit_desktop.hpp) shows its notifications with it.
Result<> show_libnotify_notification(const std::string& title, const std::string& body);

}  // namespace murmurpad::host
