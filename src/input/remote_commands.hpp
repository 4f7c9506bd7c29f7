// The commands a running instance takes from a later start of the program ("murmurpad
// --start"): a desktop's own key bindings drive dictation through them where the application
// cannot listen to the keyboard itself. Each acts as a shortcut's press or release would:
//
//   toggle      a Toggle shortcut pressed and let go: starts, or stops the running dictation
//   start       a Hold shortcut pressed: starts
//   stop        that Hold shortcut let go: stops and transcribes (a short or silent hold
//               cancels, as with the keys)
//   cancel      Escape: rejects a pending polish decision, dismisses the pending output or
//               cancels the running dictation
//   paste-last  the paste-previous shortcut: the pending output, else the newest dictation
//
// The commands are handled one after another in the order they came.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace murmurpad::input {

enum class RemoteCommand { Toggle, Start, Stop, Cancel, PasteLast };

struct RemoteCommandInfo {
  RemoteCommand command;
  std::string_view name;         // "toggle", the option without its dashes
  std::string_view description;  // one line for the command line's help
};

std::span<const RemoteCommandInfo> remote_commands();
std::optional<RemoteCommand> find_remote_command(std::string_view name);

// Hands the command to the shortcut press handling; logged and dropped before start-up has
// installed it.
void run_remote_command(RemoteCommand command);

}  // namespace murmurpad::input
