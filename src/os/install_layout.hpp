// Where the running program lives: installed under a prefix (`<prefix>/bin/murmurpad` beside
// `<prefix>/share/murmurpad`, as `cmake --install` and the Debian package lay it out) or run from a
// build tree. Resources are found from the executable's own location, so a package installed under
// any prefix and a build tree both find theirs.
#pragma once

#include <filesystem>
#include <optional>

namespace murmurpad::os {

// The program's own executable (/proc/self/exe), or nothing when the kernel does not say.
std::optional<std::filesystem::path> running_executable();

// `<prefix>/share/murmurpad` of an installed program: the executable sits in a folder named
// "bin" and that data folder exists beside it. Nothing for a build tree.
std::optional<std::filesystem::path> installed_data_dir();

// The executable name to launch an installed program by: "murmurpad" when the first match on
// PATH is this very executable, so an upgrade that replaces the file keeps the launcher working.
std::optional<std::filesystem::path> installed_launch_command();

}  // namespace murmurpad::os
