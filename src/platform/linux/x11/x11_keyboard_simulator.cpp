#include "platform/linux/x11/x11_keyboard_simulator.hpp"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/linux/x11/x11_display.hpp"

namespace murmurpad::platform::x11 {
namespace {

class X11KeyboardSimulator final : public input::KeyboardSimulator {
 public:
  explicit X11KeyboardSimulator(DisplayPtr display) : display_(std::move(display)) {}

  Result<> click(input::SimulatedKey key) override {
    Display* d = display_.get();
    KeySym symbol = key == input::SimulatedKey::Return ? XK_Return : XK_Shift_L;
    KeyCode code = XKeysymToKeycode(d, symbol);
    if (code == 0) return fail("no key of the keyboard types this key");
    if (!XTestFakeKeyEvent(d, code, True, CurrentTime) ||
        !XTestFakeKeyEvent(d, code, False, CurrentTime)) {
      return fail("the X server refused the key event");
    }
    XSync(d, False);
    return {};
  }

 private:
  DisplayPtr display_;
};

}  // namespace

Result<std::unique_ptr<input::KeyboardSimulator>> create_x11_keyboard_simulator() {
  auto display = open_display();
  if (!display) return fail(display.error());
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display->get(), &event, &error, &major, &minor)) {
    return fail("the X server has no XTEST extension");
  }
  return std::unique_ptr<input::KeyboardSimulator>(
      std::make_unique<X11KeyboardSimulator>(std::move(*display)));
}

}  // namespace murmurpad::platform::x11
