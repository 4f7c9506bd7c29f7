// Typing through the virtual keyboard of a real wlroots compositor (sway, headless) into a
// Wayland terminal whose shell reads raw bytes into a file: every byte that arrives is checked,
// for text the keymap has from the start and for text it has to grow for.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "input/keyboard_simulator.hpp"
#include "platform/linux/wayland/data_control_clipboard.hpp"
#include "platform/linux/wayland/wayland_keyboard_simulator.hpp"
#include "support/app_process.hpp"
#include "support/eventually.hpp"
#include "support/sway_session.hpp"
#include "support/temp_home.hpp"
#include "support/wayland_hand.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WaylandKeyboardDesktop : public ::testing::Test {
 protected:
  testing::TempHome home;
  testing::TempDir scratch;
  testing::SwaySession sway;

  // foot with the focus, its shell copying every byte it reads to `file`.
  void start_terminal(std::optional<testing::AppProcess>& foot, const fs::path& file) {
    foot.emplace(
        "/usr/bin/foot",
        std::vector<std::string>{"sh", "-c", "stty raw -echo; exec cat > " + file.string()},
        scratch.path() / "foot.out");
    EXPECT_TRUE(testing::eventually(
        [&] { return sway.focused_app() == "foot" && fs::exists(file); }, 30s, 50ms))
        << foot->output();
  }

  // Types `text` one character at a time, as text output does: held modifiers taken out first.
  static void type(const std::string& text) {
    auto keys = platform::wayland::create_wayland_keyboard_simulator();
    ASSERT_TRUE(keys) << keys.error();
    ASSERT_TRUE((*keys)->release_held_modifiers());
    (*keys)->expect_text(text);
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t start = pos;
      unicode::decode_next(text, pos);
      ASSERT_TRUE((*keys)->enter_text(text.substr(start, pos - start)));
    }
    (*keys)->end_text_entry();
  }
};

TEST_F(WaylandKeyboardDesktop, TextArrivesExactlyWhateverTheKeymapLacks) {
  std::string many;
  // More characters than the keycodes X clients take: the keymap starts over on the way.
  for (char32_t code_point = 0x4E00; code_point < 0x4E00 + 300; ++code_point) {
    unicode::append_utf8(many, code_point);
  }
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"ascii", "Hello, World! 0123456789 ~`!@#$%^&*()_+-=[]{}|;':\",./<>?"},
      {"outside the keymap", "café Straße 中文 😀 naïve €"},
      {"a keymap that starts over", many},
  };
  // The user's own keyboard, there before the terminal starts as on every desktop: a seat without
  // any keyboard gains one with ours, and a key sent before the terminal has asked for the new
  // keyboard reaches no one.
  testing::WaylandHand hand(scratch.path() / "hand.out");
  int round = 0;
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    const fs::path file = scratch.path() / ("typed-" + std::to_string(++round));
    std::optional<testing::AppProcess> foot;
    start_terminal(foot, file);
    if (HasFailure()) return;
    type(entry.text);
    EXPECT_TRUE(testing::eventually(
        [&] { return testing::read_file(file).value_or("") == entry.text; }, 30s, 50ms))
        << "arrived «" << testing::read_file(file).value_or("") << "»";
    foot->signal(SIGTERM);
    foot->wait(10s);
  }
}

// The paste keys as text output sends them, each combination from a simulator of its own: Ctrl+V
// reaches foot as the control byte it reads for it, and Ctrl+Shift+V pastes the clipboard.
TEST_F(WaylandKeyboardDesktop, PasteKeysReachTheFocusedTerminal) {
  auto clipboard = platform::wayland::data_control_clipboard();
  ASSERT_TRUE(clipboard) << clipboard.error();
  ASSERT_TRUE((*clipboard)->offer_text("pasted 中文", nullptr, nullptr));
  const struct {
    const char* name;
    bool shift;
    std::string arrives;
  } cases[] = {{"Ctrl+V", false, "\x16"}, {"Ctrl+Shift+V", true, "pasted 中文"}};
  int round = 0;
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    const fs::path file = scratch.path() / ("pasted-" + std::to_string(++round));
    std::optional<testing::AppProcess> foot;
    start_terminal(foot, file);
    if (HasFailure()) return;
    testing::WaylandHand hand(scratch.path() / ("hand-" + std::to_string(round)));
    ASSERT_TRUE(hand.press("ctrl") && hand.press("alt"));
    auto keys = platform::wayland::create_wayland_keyboard_simulator();
    ASSERT_TRUE(keys) << keys.error();
    ASSERT_TRUE(input::without_held_modifiers(**keys, [&]() -> Result<> {
      (void)(*keys)->press(input::SimulatedKey::Control);
      if (entry.shift) (void)(*keys)->press(input::SimulatedKey::Shift);
      (void)(*keys)->click(input::SimulatedKey::V);
      if (entry.shift) (void)(*keys)->release(input::SimulatedKey::Shift);
      return (*keys)->release(input::SimulatedKey::Control);
    }));
    EXPECT_TRUE(testing::eventually(
        [&] { return testing::read_file(file).value_or("") == entry.arrives; }, 10s, 50ms))
        << "arrived «" << testing::read_file(file).value_or("") << "»";
    foot->signal(SIGTERM);
    foot->wait(10s);
  }
}

}  // namespace
}  // namespace murmurpad
