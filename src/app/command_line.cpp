/*
 * Turns the arguments into one CommandLine value and writes the help text; it prints nothing and
 * sends nothing itself. Both parts take the remote commands from the same list, so a new command
 * is accepted and documented together.
 */
#include "app/command_line.hpp"

#include <string_view>

namespace murmurpad::app {
namespace {

CommandLine refused(std::string text) {
  return CommandLine{.kind = CommandLine::Kind::Refused, .refusal = std::move(text)};
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine line;
  bool help = false;
  bool version = false;
  // Starts at 1 to skip the program's name. All arguments are read before help or version is
  // answered, so an unknown option is refused even after --help.
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument == "--help" || argument == "-h") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "--silent") {
      line.silent = true;
    } else if (std::optional<input::RemoteCommand> command =
                   argument.starts_with("--") ? input::find_remote_command(argument.substr(2))
                                              : std::nullopt) {
      // Repeating a command is harmless, but two different ones are refused: --start --start
      // passes, --start --stop does not.
      if (line.remote && *line.remote != *command) {
        return refused("murmurpad: one command at a time");
      }
      line.remote = command;
    } else {
      return refused("murmurpad: unknown option " + std::string(argument));
    }
  }
  // Help wins over version, and version over a remote command. Both return a fresh value, without
  // the silent flag or command read so far.
  if (help) return CommandLine{.kind = CommandLine::Kind::Help};
  if (version) return CommandLine{.kind = CommandLine::Kind::Version};
  if (line.remote) line.kind = CommandLine::Kind::Remote;
  return line;
}

std::string help_text() {
  std::string text =
      "Usage: murmurpad [--silent]\n"
      "       murmurpad COMMAND\n"
      "\n"
      "Voice dictation: press the recording shortcut, speak, and the text is typed where you\n"
      "are.\n"
      "\n"
      "Options:\n"
      "  --silent       start without showing a window (as at login)\n"
      "  --help         show this help\n"
      "  --version      show the version\n"
      "\n"
      "Commands for the Murmurpad that is running:\n";
  for (const input::RemoteCommandInfo& info : input::remote_commands()) {
    std::string option = "  --" + std::string(info.name);
    // Pads to the column of the descriptions: "  --start" has 9 characters and gets 8 spaces. A
    // name over 13 characters would be cut.
    option.resize(17, ' ');
    text += option + std::string(info.description) + "\n";
  }
  text +=
      "\n"
      "Bind the commands to keys in the desktop's keyboard settings. In sway:\n"
      "  bindsym --no-repeat Ctrl+Alt+space exec murmurpad --start\n"
      "  bindsym --release Ctrl+Alt+space exec murmurpad --stop\n";
  return text;
}

}  // namespace murmurpad::app
