// The paste keys of a front window by its class: terminals known by their desktop entries, in the
// test's own application folders, and those without a key that pastes the clipboard.
#include "output/paste_keys.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace murmurpad::output {
namespace {

using murmurpad::testing::ScopedEnv;
using murmurpad::testing::TempHome;
using murmurpad::testing::write_file;

TEST(PasteKeys, TerminalsAreKnownByTheirDesktopEntriesAndXtermByName) {
  TempHome home;
  // Only the test's folders: the entries installed on this machine do not count.
  ScopedEnv system_dirs("XDG_DATA_DIRS", (home.path() / "system").string());
  // GIO takes an entry only when its program is found: sh stands in for each.
  const auto entry = [](const std::string& name, const std::string& extra) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=sh\n" + extra;
  };
  const auto apps = home.path() / ".local/share/applications";
  write_file(apps / "tilda.desktop", entry("tilda", "Categories=System;TerminalEmulator;\n"));
  write_file(
      home.path() / "system/applications/org.example.Console.desktop",
      entry("console", "Categories=GTK;System;TerminalEmulator;\nStartupWMClass=ExConsole\n"));
  write_file(apps / "org.example.Editor.desktop",
             entry("editor", "Categories=Utility;TextEditor;\nStartupWMClass=ExEditor\n"));
  write_file(apps / "notes.desktop", entry("notes", "Categories=Utility;\n"));

  struct Case {
    std::string window_class;
    PasteKeys expected;
  };
  const Case cases[] = {
      {"Tilda", PasteKeys::control_shift_v},      // by desktop id, case ignored
      {"exconsole", PasteKeys::control_shift_v},  // by StartupWMClass, in a system folder
      {"ExEditor", PasteKeys::control_v},
      {"notes", PasteKeys::control_v},
      {"Unknown-app", PasteKeys::control_v},
      {"", PasteKeys::control_v},
      // Without an entry: these paste the primary selection only.
      {"XTerm", PasteKeys::none},
      {"UXTerm", PasteKeys::none},
      {"URxvt", PasteKeys::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paste_keys_of_window_class(c.window_class), c.expected) << c.window_class;
  }
}

}  // namespace
}  // namespace murmurpad::output
