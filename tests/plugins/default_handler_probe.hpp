// A stand-in for the desktop's default applications: a .desktop entry, made the default handler
// of web and mail addresses and of folders in the temporary HOME's mimeapps.list, that runs a
// script appending each address it is started with to a file.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_home.hpp"

namespace murmurpad::plugins::testing {

class DefaultHandlerProbe {
 public:
  explicit DefaultHandlerProbe(const std::filesystem::path& home)
      : output_(home / "probe-calls.txt") {
    using murmurpad::testing::write_file;
    const std::filesystem::path script = home / "probe.sh";
    write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + output_.string() + "'\n");
    ::chmod(script.c_str(), 0755);
    write_file(home / ".local/share/applications/murmurpad-probe.desktop",
               "[Desktop Entry]\nType=Application\nName=Probe\nExec=" + script.string() +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
                   "x-scheme-handler/mailto;inode/directory;\n");
    std::string defaults = "[Default Applications]\n";
    for (const char* type : {"x-scheme-handler/http", "x-scheme-handler/https",
                             "x-scheme-handler/mailto", "inode/directory"}) {
      defaults += std::string(type) + "=murmurpad-probe.desktop\n";
    }
    write_file(home / ".config/mimeapps.list", defaults);
  }

  // Where the script writes the addresses it was started with, one a line.
  const std::filesystem::path& output() const { return output_; }

 private:
  std::filesystem::path output_;
};

}  // namespace murmurpad::plugins::testing
