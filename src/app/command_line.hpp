// The program's own command line. Without options it starts (or, when one runs, hands itself to
// the running instance); --silent starts without a window (the launch-at-login entry passes it).
// --help and --version answer on standard output; a command for the running instance
// (input/remote_commands.hpp) is sent to it and the program ends. Anything else is refused.
#pragma once

#include <optional>
#include <string>

#include "input/remote_commands.hpp"

namespace murmurpad::app {

struct CommandLine {
  enum class Kind { Run, Help, Version, Remote, Refused };
  Kind kind = Kind::Run;
  bool silent = false;
  std::optional<input::RemoteCommand> remote{};  // for Remote
  std::string refusal{};                         // for Refused: the message, one line
};

CommandLine parse_command_line(int argc, const char* const* argv);

// The text of --help, ending in a newline.
std::string help_text();

// The exit status of a refused command line: 2, as command-line programs use for usage errors.
inline constexpr int kUsageStatus = 2;

}  // namespace murmurpad::app
