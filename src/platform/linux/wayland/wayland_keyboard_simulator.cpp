#include "platform/linux/wayland/wayland_keyboard_simulator.hpp"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <utility>

#include "platform/linux/wayland/simulated_keysyms.hpp"
#include "platform/linux/wayland/virtual_keyboard.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::platform::wayland {
namespace {

class WaylandKeyboardSimulator final : public input::KeyboardSimulator {
 public:
  explicit WaylandKeyboardSimulator(std::shared_ptr<VirtualKeyboard> keyboard)
      : keyboard_(std::move(keyboard)) {}

  Result<> click(input::SimulatedKey key) override { return keyboard_->tap(keysym_of(key)); }
  Result<> press(input::SimulatedKey key) override { return keyboard_->key(keysym_of(key), true); }
  Result<> release(input::SimulatedKey key) override {
    return keyboard_->key(keysym_of(key), false);
  }
  // The user's held keys stay on the user's keyboard; what is sent goes out once ours is the
  // seat's keyboard, the paste keys and Return as much as a text.
  Result<> release_held_modifiers() override { return keyboard_->claim_seat(); }
  void restore_held_modifiers() override {}

  Result<> enter_text(std::string_view character) override {
    if (character.empty()) return {};
    std::size_t pos = 0;
    const std::uint32_t keysym = keysym_of(unicode::decode_next(character, pos));
    if (keysym == XKB_KEY_NoSymbol) return {};
    return keyboard_->tap(keysym);
  }

  // The text is in the compositor's hands once it has answered.
  void end_text_entry() override { (void)keyboard_->sync(); }

 private:
  std::shared_ptr<VirtualKeyboard> keyboard_;
};

}  // namespace

Result<std::unique_ptr<input::KeyboardSimulator>> create_wayland_keyboard_simulator() {
  Result<std::shared_ptr<VirtualKeyboard>> keyboard = virtual_keyboard();
  if (!keyboard) return fail(keyboard.error());
  return std::make_unique<WaylandKeyboardSimulator>(std::move(*keyboard));
}

}  // namespace murmurpad::platform::wayland
