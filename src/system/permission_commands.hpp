// The permission commands: the microphone, Accessibility and launch-at-login states, their
// requests, and the notice that tells the windows the current permission state.
#pragma once

#include <string_view>

#include "log/log.hpp"
#include "platform/platform_permissions.hpp"

namespace murmurpad::system {

// "granted", "denied", "not_determined", "no_device".
std::string_view permission_status_name(platform::PermissionStatus status);

// Logs the notice and sends "permission-status-update" with the current microphone and
// Accessibility states as booleans.
void notify_permission_status(std::string_view message, const log::SpanRef& span = nullptr);

void register_permission_commands();

}  // namespace murmurpad::system
