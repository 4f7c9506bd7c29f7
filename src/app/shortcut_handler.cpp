#include "app/shortcut_handler.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>

#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/session_services.hpp"

namespace murmurpad::app {
namespace {

constexpr std::string_view kTarget = "murmurpad_speech::modules::shortcuts";

// A press starts a dictation or stops the one that runs; a release is only logged until the
// shortcut's hold mode exists.
boost::asio::awaitable<void> handle_shortcut_event(std::string keys, input::ShortcutState state) {
  if (state != input::ShortcutState::Pressed) {
    log::info(kTarget, "Shortcut released (" + keys + ")");
    co_return;
  }
  sessions::Env env = sessions::find_recording_environment();
  if (!env) {
    log::warn(kTarget, "Shortcut pressed before the recording sessions are ready (" + keys + ")");
    co_return;
  }
  Result<std::string> toggled =
      co_await sessions::toggle_recording(std::move(env), std::string("shortcut"));
  if (!toggled) log::error(kTarget, "Failed to toggle recording: " + toggled.error());
}

}  // namespace

void spawn_shortcut_handler(const input::GlobalShortcut& shortcut, input::ShortcutState state) {
  runtime::spawn_detached(runtime::global().executor(),
                          handle_shortcut_event(shortcut.text, state));
}

}  // namespace murmurpad::app
