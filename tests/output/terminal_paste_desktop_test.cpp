// Clipboard output into terminals off the accessibility bus, which take Ctrl+V as the control
// character ^V: a VTE terminal, known by its desktop entry, and xterm, which pastes the clipboard
// by no key at all. The program in each terminal writes every byte it reads to a file.
#include <filesystem>

#include "output/output_desktop.hpp"
#include "output/text_injection.hpp"
#include "support/app_process.hpp"

namespace murmurpad::output::testing {
namespace {

namespace fs = std::filesystem;
using murmurpad::testing::AppProcess;
using murmurpad::testing::read_file;
using murmurpad::testing::TempDir;

TEST_F(OutputDesktop, ClipboardOutputIntoATerminalArrivesAsTheText) {
  set_setting(core::BooleanSetting::disable_clipboard, false);
  // The VTE terminal is known by its desktop entry, here the test's own.
  murmurpad::testing::write_file(
      home_.path() / ".local/share/applications/xfce4-terminal.desktop",
      "[Desktop Entry]\nType=Application\nName=Xfce Terminal\nExec=xfce4-terminal\n"
      "Categories=GTK;System;TerminalEmulator;\n");
  TempDir scratch;
  const fs::path received = scratch.path() / "received";
  // Raw mode: each byte reaches cat as it is typed or pasted, a ^V as the byte 0x16.
  const std::string reader = "stty raw -echo; exec cat > " + received.string();
  struct Case {
    std::string name;
    std::string window_class;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"xterm", "XTerm", {"/usr/bin/xterm", "-e", "/bin/sh", "-c", reader}},
      {"xfce4-terminal",
       "Xfce4-terminal",
       {"/usr/bin/xfce4-terminal", "--disable-server", "-x", "/bin/sh", "-c", reader}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(received);
    AppProcess terminal(c.argv.front(), {c.argv.begin() + 1, c.argv.end()},
                        scratch.path() / (c.name + ".out"));
    ASSERT_TRUE(eventually([&] { return fs::exists(received); }, 30s, 50ms)) << terminal.output();
    auto front_window = platform::platform_factories().active_window();
    ASSERT_TRUE(eventually(
        [&] {
          auto front = front_window->frontmost_app_and_title();
          return front && front->app_name == c.window_class;
        },
        10s, 50ms))
        << "the terminal never became the active window";
    run([&] {
      const std::string text = "echo 你好 done";
      ASSERT_TRUE(inject_text(text, true));
      EXPECT_TRUE(eventually([&] { return read_file(received) == text; }, 10s, 50ms))
          << "«" << read_file(received).value_or("?") << "»";
    });
  }
}

}  // namespace
}  // namespace murmurpad::output::testing
