// Output while the user still holds modifiers (the shortcut's Ctrl+Alt, a Shift, a Super): the
// text arrives as typed, and the keys still held are held afterwards.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "os/process.hpp"
#include "output/output_desktop.hpp"
#include "output/text_injection.hpp"
#include "support/app_process.hpp"
#include "support/xdotool.hpp"

namespace murmurpad::output::testing {
namespace {

namespace fs = std::filesystem;
using murmurpad::testing::xdotool;

struct Held {
  std::string keys;                  // as xdotool names them
  std::vector<std::string> keysyms;  // the keys they press
};

const std::vector<Held> kHeld = {
    {"ctrl+alt", {"Control_L", "Alt_L"}},
    {"shift", {"Shift_L"}},
    {"super", {"Super_L"}},
};

TEST_F(OutputDesktop, TypedAndPastedTextArrivesWholeWhileModifiersAreHeldAndTheyStayHeld) {
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "entry", "text"));
  const std::string text = "The build is done, 42 tests passed";
  for (bool paste : {false, true}) {
    set_setting(core::BooleanSetting::disable_clipboard, !paste);
    for (const Held& held : kHeld) {
      const std::string label = held.keys + (paste ? " pasting" : " typing");
      run([&] {
        ASSERT_TRUE(target.set_text("entry", ""));
        xdotool({"keydown", held.keys});
        ASSERT_TRUE(keys_down(held.keysyms)) << label;
        ASSERT_TRUE(inject_text(text, true)) << label;
        EXPECT_TRUE(eventually([&] { return target.text("entry") == text; }, 5s, 20ms))
            << label << ": " << *target.text("entry");
        EXPECT_TRUE(keys_down(held.keysyms)) << label << ": no longer held";
        xdotool({"keyup", held.keys});
      });
    }
  }
}

// The bytes a terminal sends to the program in it, read from xterm's pty in raw mode.
class TerminalReader {
 public:
  explicit TerminalReader(const fs::path& dir)
      : bytes_(dir / "terminal.bytes"),
        xterm_("/usr/bin/xterm",
               {"-e", "sh", "-c", "stty raw -echo && exec cat > '" + bytes_.string() + "'"},
               dir / "xterm.out") {}

  // Waits until the reader runs and the terminal has the focus.
  bool ready() {
    if (!eventually([&] { return fs::exists(bytes_); }, 20s, 50ms)) return false;
    return eventually(
        [&] {
          auto active = os::run_process({"xdotool", "getactivewindow", "getwindowpid"});
          return active && active->success() &&
                 std::atoi(active->stdout_data.c_str()) == xterm_.pid();
        },
        10s, 50ms);
  }

  std::string bytes() const {
    std::ifstream in(bytes_, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  fs::path bytes_;
  murmurpad::testing::AppProcess xterm_;
};

TEST_F(OutputDesktop, ATerminalGetsTheTypedTextAndNoControlBytesWhileModifiersAreHeld) {
  TerminalReader terminal(home_.path());
  ASSERT_TRUE(terminal.ready()) << "the terminal never ran its reader with the focus";
  std::string expected;
  for (const Held& held : kHeld) {
    const std::string text = "the build is done " + held.keys;
    expected += text;
    run([&] {
      xdotool({"keydown", held.keys});
      ASSERT_TRUE(type_text(text));
      EXPECT_TRUE(eventually([&] { return terminal.bytes() == expected; }, 5s, 20ms))
          << held.keys << ": " << ::testing::PrintToString(terminal.bytes());
      EXPECT_TRUE(keys_down(held.keysyms)) << held.keys << ": no longer held";
      xdotool({"keyup", held.keys});
    });
  }
}

// Only what the hand holds is let go of for the output, and nothing else: a release of a key
// that is up still reaches every program that follows the raw keyboard.
TEST_F(OutputDesktop, AnOutputReleasesOnlyTheModifiersTheHandHolds) {
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "entry", "text"));
  const std::string text = "the build is done";  // no capital: no Shift of the output's own
  struct Case {
    std::string held;  // as xdotool names them; empty: nothing
    std::vector<std::string> released;
  };
  const Case cases[] = {
      {"", {}},
      {"ctrl+alt", {"Control_L", "Alt_L"}},
      {"super", {"Super_L"}},
  };
  for (const Case& c : cases) {
    run([&] {
      ASSERT_TRUE(target.set_text("entry", ""));
      if (!c.held.empty()) xdotool({"keydown", c.held});
      KeyReleaseCounter releases;
      ASSERT_TRUE(type_text(text)) << c.held;
      EXPECT_TRUE(eventually([&] { return target.text("entry") == text; }, 5s, 20ms))
          << c.held << ": " << *target.text("entry");
      std::vector<std::string> modifiers;
      for (const std::string& key : releases.released()) {
        // Letters and the space are the text; modifier keysyms are named with an underscore.
        if (key.find('_') != std::string::npos) modifiers.push_back(key);
      }
      EXPECT_EQ(modifiers, c.released) << "held: " << c.held;
      if (!c.held.empty()) xdotool({"keyup", c.held});
    });
  }
}

// The hand lets go of Control while the text goes out and keeps Alt down: Control stays up.
TEST_F(HookedKeyboardDesktop, AModifierLetGoOfDuringTheOutputIsNotPressedAgain) {
  HookedKeyboard::after_release = [] { xdotool({"keyup", "ctrl"}); };
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "entry", "text"));
  run([&] {
    xdotool({"keydown", "ctrl+alt"});
    ASSERT_TRUE(type_text("let go"));
    EXPECT_TRUE(eventually([&] { return target.text("entry") == "let go"; }, 5s, 20ms))
        << *target.text("entry");
    EXPECT_FALSE(keys_down({"Control_L"}));
    EXPECT_TRUE(keys_down({"Alt_L"}));
    xdotool({"keyup", "alt"});
  });
}

}  // namespace
}  // namespace murmurpad::output::testing
