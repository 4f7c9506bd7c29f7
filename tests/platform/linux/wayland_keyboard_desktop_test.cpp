// Typing through the virtual keyboard of a real wlroots compositor (sway, headless) into a
// Wayland terminal whose shell reads raw bytes into a file: every byte that arrives is checked,
// for text the keymap has from the start and for text it has to grow for.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/wayland/wayland_keyboard_simulator.hpp"
#include "support/app_process.hpp"
#include "support/eventually.hpp"
#include "support/sway_session.hpp"
#include "support/temp_home.hpp"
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

  // Types `text` one character at a time, as text output does.
  static void type(const std::string& text) {
    auto keys = platform::wayland::create_wayland_keyboard_simulator();
    ASSERT_TRUE(keys) << keys.error();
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

}  // namespace
}  // namespace murmurpad
