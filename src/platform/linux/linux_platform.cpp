#include "platform/linux/linux_platform.hpp"

#include <mutex>

#include "platform/fallback/fallback_factories.hpp"
#include "platform/linux/atspi/atspi_text_input.hpp"
#include "platform/linux/desktop/desktop_system_actions.hpp"
#include "platform/linux/desktop/ewmh_active_window.hpp"
#include "platform/linux/desktop/gdk_screens.hpp"
#include "platform/linux/desktop/linux_permissions.hpp"
#include "platform/linux/sound/pulse_audio_control.hpp"
#include "platform/linux/sound/pulse_platform_audio.hpp"
#include "platform/platform_factories.hpp"

namespace murmurpad::platform {

void init_linux_platform() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Services without a Linux implementation keep the fallback's.
    PlatformFactories table = fallback_platform_factories();
    table.audio = &sound::create_pulse_platform_audio;
    table.audio_control = &sound::create_pulse_audio_control;
    table.permissions = &desktop::create_linux_permissions;
    table.active_window = &desktop::create_ewmh_active_window;
    table.system_actions = &desktop::create_desktop_system_actions;
    table.screens = &desktop::create_gdk_screens;
    table.text_input = &atspi::create_atspi_text_input;
    register_platform_factories(std::move(table));
  });
}

}  // namespace murmurpad::platform
