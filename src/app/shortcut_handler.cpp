#include "app/shortcut_handler.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>

#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

namespace murmurpad::app {
namespace {

constexpr std::string_view kTarget = "murmurpad_speech::modules::shortcuts";

// The shortcut's actions belong to the recording sessions; until they exist a press is only
// logged, so the user's shortcut is seen to arrive.
boost::asio::awaitable<void> handle_shortcut_event(std::string keys, input::ShortcutState state) {
  log::info(kTarget, "Shortcut handling is not available yet (" + keys +
                         (state == input::ShortcutState::Pressed ? " pressed)" : " released)"));
  co_return;
}

}  // namespace

void spawn_shortcut_handler(const input::GlobalShortcut& shortcut, input::ShortcutState state) {
  runtime::spawn_detached(runtime::global().executor(),
                          handle_shortcut_event(shortcut.text, state));
}

}  // namespace murmurpad::app
