// The desktop portal's form of our shortcut texts, as the preferred triggers of its
// GlobalShortcuts: modifiers CTRL, ALT, SHIFT and LOGO, then the key's keysym name.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/portal/portal_shortcuts.hpp"

namespace murmurpad {
namespace {

TEST(PortalTriggerText, NamesTheModifiersAndTheKeyAsThePortalReadsThem) {
  const struct {
    const char* shortcut;
    const char* trigger;
  } cases[] = {
      {"Control+Option+Space", "CTRL+ALT+space"}, {"Command+Shift+KeyA", "SHIFT+LOGO+a"},
      {"cmdorctrl+alt+Digit5", "CTRL+ALT+5"},     {"Shift+F5", "SHIFT+F5"},
      {"Control+Command+V", "CTRL+LOGO+v"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.shortcut);
    const Result<std::string> trigger = platform::portal::portal_trigger_text(entry.shortcut);
    ASSERT_TRUE(trigger) << trigger.error();
    EXPECT_EQ(*trigger, entry.trigger);
  }
}

TEST(PortalTriggerText, RefusesWhatIsNoShortcut) {
  for (const char* text : {"", "Control+", "Control+Option", "Space+Control"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(platform::portal::portal_trigger_text(text));
  }
}

}  // namespace
}  // namespace murmurpad
