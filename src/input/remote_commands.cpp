/*
 * Turns a command's name into presses and releases on the shared shortcut press handler. A name is
 * looked up in the command table, and running the command builds a made-up shortcut entry and
 * dispatches it on one fixed lane. Cancel is the exception, sent as the Escape key. The handler
 * must be installed first; until then a request is only logged.
 */
#include "input/remote_commands.hpp"

#include <array>
#include <memory>
#include <string>

#include "core/shortcuts.hpp"
#include "input/shortcut_log.hpp"
#include "input/shortcut_press.hpp"
#include "log/log.hpp"

namespace murmurpad::input {
namespace {

using core::ShortcutConfig;
using core::ShortcutMode;
using core::TriggerAction;

// The rows must stay in the order of the RemoteCommand enumerators, because run_remote_command
// uses the enumerator's value as the index: Stop is 2 and has to find the third row. A new command
// needs its row at the matching place and the array size raised.
constexpr std::array<RemoteCommandInfo, 5> kCommands = {{
    {RemoteCommand::Toggle, "toggle", "start a dictation, or stop the running one"},
    {RemoteCommand::Start, "start", "start a dictation (a Hold shortcut pressed)"},
    {RemoteCommand::Stop, "stop", "stop and transcribe it (the Hold shortcut let go)"},
    {RemoteCommand::Cancel, "cancel", "cancel the dictation or dismiss the text that waits"},
    {RemoteCommand::PasteLast, "paste-last", "paste the last transcript again"},
}};

// All commands share one lane, so a stop never overtakes the start before it.
constexpr std::string_view kLane = "command-line";

// Start and Stop arrive as separate requests, and each builds its own entry here. The fixed id and
// equal fields make the later release describe the same shortcut as the earlier press.
ShortcutConfig entry(ShortcutMode mode, TriggerAction action) {
  return ShortcutConfig{.id = "command-line", .mode = mode, .action = action, .enabled = true};
}

}  // namespace

std::span<const RemoteCommandInfo> remote_commands() {
  return kCommands;
}

std::optional<RemoteCommand> find_remote_command(std::string_view name) {
  for (const RemoteCommandInfo& info : kCommands) {
    if (info.name == name) return info.command;
  }
  return std::nullopt;
}

void run_remote_command(RemoteCommand command) {
  // The local shared pointer keeps the handler alive until the dispatches below have been made,
  // even if another one is installed meanwhile.
  std::shared_ptr<ShortcutPressHandler> handler = shortcut_press_handler();
  const std::string_view name = kCommands[static_cast<std::size_t>(command)].name;
  if (!handler) {
    log::warn(kShortcutsShellTarget,
              "Command line request before start-up installed its handling: " + std::string(name));
    return;
  }
  log::info(kShortcutsShellTarget, "⌨️ Command line request: " + std::string(name));
  const std::string lane(kLane);
  // Both halves are sent, so the handler is not left with a key that seems to be held down.
  const auto press_and_release = [&](const ShortcutConfig& pressed) {
    handler->dispatch_entry(lane, pressed, ShortcutState::Pressed);
    handler->dispatch_entry(lane, pressed, ShortcutState::Released);
  };
  switch (command) {
    case RemoteCommand::Toggle:
      press_and_release(entry(ShortcutMode::Toggle, TriggerAction::Record));
      break;
    case RemoteCommand::Start:
      handler->dispatch_entry(lane, entry(ShortcutMode::Hold, TriggerAction::Record),
                              ShortcutState::Pressed);
      break;
    case RemoteCommand::Stop:
      handler->dispatch_entry(lane, entry(ShortcutMode::Hold, TriggerAction::Record),
                              ShortcutState::Released);
      break;
    case RemoteCommand::Cancel:
      handler->dispatch("Escape", ShortcutState::Pressed);
      handler->dispatch("Escape", ShortcutState::Released);
      break;
    case RemoteCommand::PasteLast:
      press_and_release(entry(ShortcutMode::Hold, TriggerAction::PastePrevious));
      break;
  }
}

}  // namespace murmurpad::input
