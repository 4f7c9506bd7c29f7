// Typing through the desktop portal's remote control of the keyboard (RemoteDesktop) into a
// native Wayland GTK window, under a real compositor with the desktop's portal back end: the
// consent dialog is answered by a key, as a user answers it, and every character that arrives is
// checked. A character the compositor's keymap lacks refuses the whole text before any goes out.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/portal/portal_keyboard_simulator.hpp"
#include "support/accessible_button.hpp"
#include "support/atspi_sanitizer_hooks.hpp"
#include "support/eventually.hpp"
#include "support/gtk_text_target.hpp"
#include "support/portal_desktop.hpp"
#include "support/temp_home.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad {
namespace {

using namespace std::chrono_literals;
using Simulator = std::unique_ptr<input::KeyboardSimulator>;

// The portal back end that shows GNOME's consent dialog.
constexpr const char* kDialogOwner = "xdg-desktop-portal-gnome";

// Types `text` one character at a time, as text output does; the first failure.
Result<> type(input::KeyboardSimulator& keys, const std::string& text) {
  keys.expect_text(text);
  Result<> typed;
  for (std::size_t pos = 0; pos < text.size() && typed;) {
    const std::size_t start = pos;
    unicode::decode_next(text, pos);
    typed = keys.enter_text(text.substr(start, pos - start));
  }
  keys.end_text_entry();
  return typed;
}

// A new simulator, the desktop's consent dialog answered by the user with `button`; nullopt when
// no dialog came.
std::optional<Result<Simulator>> start_answering(const char* button) {
  std::future<Result<Simulator>> started =
      std::async(std::launch::async, platform::portal::create_portal_keyboard_simulator);
  const bool answered = testing::eventually(
      [&] {
        return testing::tick_accessible_check_box(kDialogOwner, "Allow remote interaction") &&
               testing::press_accessible_button(kDialogOwner, button);
      },
      60s, 100ms);
  if (!answered) return std::nullopt;
  return started.get();
}

TEST(PortalKeyboardDesktop, RefusedConsentFailsWithItsReasonAndIsAskedForAgain) {
  testing::TempHome home;
  testing::PortalDesktop desktop(testing::PortalCompositor::mutter);
  std::optional<Result<Simulator>> refused = start_answering("Cancel");
  ASSERT_TRUE(refused) << desktop.log();
  ASSERT_FALSE(*refused);
  EXPECT_EQ(refused->error(), "The desktop's consent to control the keyboard was refused");
  // The next text asks again, and goes out once the user agrees.
  std::optional<Result<Simulator>> shared = start_answering("Share");
  ASSERT_TRUE(shared) << desktop.log();
  EXPECT_TRUE(*shared) << shared->error();
}

TEST(PortalKeyboardDesktop, MutterTypesExactlyWhatItsKeymapHasAndRefusesTheRestWhole) {
  testing::TempHome home;
  testing::PortalDesktop desktop(testing::PortalCompositor::mutter);
  ASSERT_TRUE(platform::portal::remote_desktop_offered()) << desktop.log();

  // The desktop asks before the keyboard is handed over: the user shares it in its dialog.
  std::optional<Result<Simulator>> started = start_answering("Share");
  ASSERT_TRUE(started) << desktop.log();
  Result<Simulator> keys = std::move(*started);
  ASSERT_TRUE(keys) << keys.error() << "\n" << desktop.log();

  const struct {
    const char* name;
    std::string text;
    bool typed;
  } cases[] = {
      {"ascii", "Hello, World! 0123456789 ~`!@#$%^&*()_+-=[]{}|;':\",./<>?", true},
      {"outside the keymap", "café Straße 中文 😀", false},
  };
  testing::GtkTextTarget target;
  ASSERT_TRUE(testing::eventually([&] { return target.active(); }, 30s, 50ms));
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    ASSERT_TRUE(target.set_text("entry", ""));
    ASSERT_TRUE(target.focus("entry"));
    const Result<> typed = type(**keys, entry.text);
    EXPECT_EQ(typed.has_value(), entry.typed) << (typed ? "" : typed.error());
    const std::string expected = entry.typed ? entry.text : "";
    // A refused text leaves the field as it was: a key typed after it shows that nothing came.
    if (!entry.typed) {
      ASSERT_TRUE(type(**keys, "x"));
    }
    EXPECT_TRUE(testing::eventually(
        [&] { return target.text("entry").value_or("") == (entry.typed ? expected : "x"); }, 30s,
        50ms))
        << "arrived «" << target.text("entry").value_or("") << "»";
  }
}

}  // namespace
}  // namespace murmurpad
