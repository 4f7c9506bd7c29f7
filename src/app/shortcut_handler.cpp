#include "app/shortcut_handler.hpp"

#include <memory>

#include "input/shortcut_press.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "sessions/session_services.hpp"

namespace murmurpad::app {

void install_shortcut_handling(const core::AppState& state) {
  (void)input::install_shortcut_press_handler(std::make_shared<input::ShortcutPressHandler>(
      state, sessions::make_trigger_host_services(), runtime::real_clock(),
      runtime::global().executor()));
}

}  // namespace murmurpad::app
