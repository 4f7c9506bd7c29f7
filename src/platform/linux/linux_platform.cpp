/*
 * Builds the table of platform services by laying the Linux factories over a copy of the
 * fallback's, then registers it once per process. The entries are factories, so no service is
 * created here.
 */
#include "platform/linux/linux_platform.hpp"

#include <mutex>
#include <utility>

#include "platform/fallback/fallback_factories.hpp"
#include "platform/linux/atspi/atspi_text_input.hpp"
#include "platform/linux/desktop/ewmh_active_window.hpp"
#include "platform/linux/desktop/linux_permissions.hpp"
#include "platform/linux/sound/pulse_audio_control.hpp"
#include "platform/linux/sound/pulse_platform_audio.hpp"
#include "platform/platform_factories.hpp"

namespace murmurpad::platform {

void init_linux_platform(ToolkitFactories toolkit) {
  static std::once_flag once;
  // Concurrent callers wait until the table is registered. A toolkit passed after that is ignored,
  // so the application's call with its factories has to be the first.
  std::call_once(once, [&toolkit] {
    // Services without a Linux implementation keep the fallback's.
    PlatformFactories table = fallback_platform_factories();
    table.audio = &sound::create_pulse_platform_audio;
    table.audio_control = &sound::create_pulse_audio_control;
    table.permissions = &desktop::create_linux_permissions;
    table.active_window = &desktop::create_ewmh_active_window;
    // An empty function must not replace the fallback's entry.
    if (toolkit.system_actions) table.system_actions = std::move(toolkit.system_actions);
    if (toolkit.screens) table.screens = std::move(toolkit.screens);
    table.text_input = &atspi::create_atspi_text_input;
    register_platform_factories(std::move(table));
  });
}

}  // namespace murmurpad::platform
