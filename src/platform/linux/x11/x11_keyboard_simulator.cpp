#include "platform/linux/x11/x11_keyboard_simulator.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/x11/x11_client_ping.hpp"
#include "platform/linux/x11/x11_display.hpp"
#include "platform/linux/x11/x11_held_modifiers.hpp"
#include "platform/linux/x11/x11_text_keymap.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::platform::x11 {
namespace {

// A remapped keycode keeps its symbol until the active application has translated the keys sent
// so far: applications translate with the map they fetch when told of a change, and a busy one
// may be well behind the keys sent. An application that answers pings says when it caught up
// (within the limit); for others a quiet time stands in.
constexpr std::chrono::milliseconds kClientCatchUpLimit{2000};
constexpr std::chrono::milliseconds kRemapSettle{200};

using SteadyTime = std::chrono::steady_clock::time_point;

KeySym symbol_of(input::SimulatedKey key) {
  switch (key) {
    case input::SimulatedKey::Return:
      return XK_Return;
    case input::SimulatedKey::Shift:
      return XK_Shift_L;
    case input::SimulatedKey::Control:
      return XK_Control_L;
    case input::SimulatedKey::V:
      return XK_v;
    case input::SimulatedKey::C:
      return XK_c;
  }
  return XK_Return;
}

// A spare keycode lent to one character of the text being typed.
struct Loan {
  KeyCode code = 0;
  KeySym symbol = NoSymbol;
  // When the keycode was last typed.
  SteadyTime typed_at{};
};

class X11KeyboardSimulator final : public input::KeyboardSimulator {
 public:
  X11KeyboardSimulator(DisplayPtr display, int xi_opcode, std::function<void()> wait_for_keyboard)
      : display_(std::move(display)),
        held_(xi_opcode),
        wait_for_keyboard_(std::move(wait_for_keyboard)) {}
  ~X11KeyboardSimulator() override {
    restore_held_modifiers();
    end_text_entry();
  }

  Result<> click(input::SimulatedKey key) override {
    auto code = code_of(key);
    if (!code) return fail(code.error());
    return tap(*code);
  }

  Result<> press(input::SimulatedKey key) override {
    auto code = code_of(key);
    if (!code) return fail(code.error());
    return key_event(*code, true);
  }

  Result<> release(input::SimulatedKey key) override {
    auto code = code_of(key);
    if (!code) return fail(code.error());
    return key_event(*code, false);
  }

  Result<> release_held_modifiers() override {
    if (wait_for_keyboard_) wait_for_keyboard_();
    return held_.release(display_.get(), [this](unsigned code, bool press) {
      return key_event(static_cast<KeyCode>(code), press);
    });
  }

  void restore_held_modifiers() override {
    if (!held_.active()) return;
    XSync(display_.get(), False);
    read_events();
    held_.restore(display_.get(), [this](unsigned code, bool press) {
      return key_event(static_cast<KeyCode>(code), press);
    });
  }

  Result<> enter_text(std::string_view character) override {
    if (character.empty()) return {};
    std::size_t pos = 0;
    const KeySym symbol = keysym_for_character(unicode::decode_next(character, pos));
    if (!in_text_) {
      in_text_ = true;
      if (!keymap_) {
        watch_keymap();
        keymap_stale_ = false;
        keymap_ = TextKeymap::load(display_.get());
      } else if (keymap_changed()) {
        keymap_ = TextKeymap::load(display_.get());
      }
    }
    if (auto place = keymap_->find(symbol)) return type_key(*place);
    auto place = lend_code(symbol);
    if (!place) return fail(place.error());
    return type_key(*place);
  }

  void end_text_entry() override {
    in_text_ = false;
    if (loans_.empty()) return;
    Display* d = display_.get();
    SteadyTime last_typed{};
    for (const Loan& loan : loans_) last_typed = std::max(last_typed, loan.typed_at);
    if (last_typed >= settled_before_) settle();
    KeySym none[2] = {NoSymbol, NoSymbol};
    for (const Loan& loan : loans_) change_mapping(loan.code, none);
    XSync(d, False);
    loans_.clear();
  }

 private:
  Result<KeyCode> code_of(input::SimulatedKey key) {
    const KeyCode code = XKeysymToKeycode(display_.get(), symbol_of(key));
    if (code == 0) return fail("no key of the keyboard types this key");
    return code;
  }

  Result<> key_event(KeyCode code, bool down) {
    if (!XTestFakeKeyEvent(display_.get(), code, down ? True : False, CurrentTime)) {
      return fail("the X server refused the key event");
    }
    held_.note_sent(code, down);
    XFlush(display_.get());
    return {};
  }

  Result<> tap(KeyCode code) {
    if (auto pressed = key_event(code, true); !pressed) return pressed;
    return key_event(code, false);
  }

  Result<> type_key(const KeyPlace& place) {
    Display* d = display_.get();
    bool shift = place.shift;
    if (place.caps_sensitive) {
      XkbStateRec state{};
      if (XkbGetState(d, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask)) {
        shift = !shift;
      }
    }
    const KeyCode shift_code = XKeysymToKeycode(d, XK_Shift_L);
    if (shift && shift_code == 0) return fail("no key of the keyboard types Shift");
    if (shift) {
      if (auto pressed = key_event(shift_code, true); !pressed) return pressed;
    }
    auto typed = tap(place.code);
    if (shift) {
      auto released = key_event(shift_code, false);
      if (typed && !released) typed = released;
    }
    XSync(d, False);
    return typed;
  }

  // The key map is kept from one text to the next, and loaded again only when the server says
  // the map, the keyboard or its group changed: it is asked to say so before the first load.
  void watch_keymap() {
    Display* d = display_.get();
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(d, &opcode, &xkb_event_, &error, &major, &minor)) {
      xkb_event_ = -1;
      return;
    }
    constexpr unsigned int kMapEvents = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(d, XkbUseCoreKbd, kMapEvents, kMapEvents);
    XkbSelectEventDetails(d, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
  }

  // Maps `code` to two levels; the server's notice of it is known as ours by its request number.
  void change_mapping(KeyCode code, KeySym (&symbols)[2]) {
    own_changes_.push_back(OwnChange{.request = NextRequest(display_.get()), .code = code});
    XChangeKeyboardMapping(display_.get(), code, 2, symbols, 1);
  }

  bool is_own_change(unsigned long serial, int first_code, int count) const {
    return count == 1 && std::ranges::any_of(own_changes_, [&](const OwnChange& change) {
             return change.request == serial && change.code == first_code;
           });
  }

  // Reads the server's notices of the time before this call: a change of the map (other than the
  // simulator's own loans), of the keyboard or of its group makes the kept map stale. Xlib's own
  // key tables follow the change too.
  bool keymap_changed() {
    XSync(display_.get(), False);
    read_events();
    // The notice of every loan so far was read: the server sent it before the loan's sync.
    own_changes_.clear();
    return std::exchange(keymap_stale_, false);
  }

  // Takes every event the connection has read: notices of the key map and raw key events.
  void read_events() {
    Display* d = display_.get();
    while (XPending(d) > 0) {
      XEvent event{};
      XNextEvent(d, &event);
      if (held_.take_event(d, event)) continue;
      if (event.type == MappingNotify) {
        XMappingEvent& mapping = event.xmapping;
        XRefreshKeyboardMapping(&mapping);
        if (mapping.request == MappingKeyboard &&
            !is_own_change(mapping.serial, mapping.first_keycode, mapping.count)) {
          keymap_stale_ = true;
        }
        continue;
      }
      if (xkb_event_ < 0 || event.type != xkb_event_) continue;
      auto& xkb = reinterpret_cast<XkbEvent&>(event);
      if (xkb.any.xkb_type == XkbMapNotify) {
        XkbRefreshKeyboardMapping(&xkb.map);
        if (!is_own_change(xkb.map.serial, xkb.map.first_key_sym, xkb.map.num_key_syms)) {
          keymap_stale_ = true;
        }
      } else if (xkb.any.xkb_type == XkbNewKeyboardNotify || xkb.any.xkb_type == XkbStateNotify) {
        keymap_stale_ = true;
      }
    }
  }

  // Waits until the active application has handled the keys sent so far.
  void settle() {
    Display* d = display_.get();
    XSync(d, False);
    const SteadyTime started = std::chrono::steady_clock::now();
    if (!ping_active_client(d, kClientCatchUpLimit)) {
      std::this_thread::sleep_until(started + kRemapSettle);
    }
    settled_before_ = started;
  }

  // The spare keycode that types `symbol`: one lent earlier in this text, else the next spare,
  // mapped to it; once all are lent, the one typed longest ago, once the application has handled
  // its last key, so an application still translating an earlier key never sees its keycode
  // remapped under it.
  //
  // A character with a case is mapped with both cases, lower first, as the layout maps letters:
  // Caps Lock then switches it as it switches letters, and type_key compensates.
  Result<KeyPlace> lend_code(KeySym symbol) {
    KeySym lower = NoSymbol;
    KeySym upper = NoSymbol;
    XConvertCase(symbol, &lower, &upper);
    // Only a pair of classic keysyms counts: the server gives only those the letter key type.
    // ß's capital has none: Xlib answers a bare code point for it, which names no keysym.
    const bool cased = lower != upper && lower < 0x1000000 && upper < 0x1000000 &&
                       XKeysymToString(lower) != nullptr && XKeysymToString(upper) != nullptr;
    auto placed = [&](KeyCode code) {
      return KeyPlace{.code = code, .shift = cased && symbol == upper, .caps_sensitive = cased};
    };
    for (Loan& loan : loans_) {
      if (loan.symbol == lower || loan.symbol == symbol) {
        loan.typed_at = std::chrono::steady_clock::now();
        return placed(loan.code);
      }
    }
    const auto& spare = keymap_->spare_codes();
    if (spare.empty()) return fail("the keyboard map has no spare key for this character");
    Display* d = display_.get();
    Loan* loan = nullptr;
    if (loans_.size() < spare.size()) {
      loan = &loans_.emplace_back(Loan{.code = spare[loans_.size()]});
    } else {
      // The keycode typed longest ago; unless the application caught up since, its last key
      // may still be in the application's queue.
      loan = &*std::ranges::min_element(loans_, {}, &Loan::typed_at);
      if (loan->typed_at >= settled_before_) settle();
    }
    loan->symbol = cased ? lower : symbol;
    // An uncased character gets one level, so that no case rule of Caps Lock applies to it.
    KeySym symbols[2] = {cased ? lower : symbol, cased ? upper : NoSymbol};
    change_mapping(loan->code, symbols);
    // The server must have the new map before the key arrives.
    XSync(d, False);
    loan->typed_at = std::chrono::steady_clock::now();
    return placed(loan->code);
  }

  // A remapping of a spare keycode by this simulator, by the number of its request.
  struct OwnChange {
    unsigned long request = 0;
    int code = 0;
  };

  DisplayPtr display_;
  HeldModifiers held_;
  std::function<void()> wait_for_keyboard_;
  int xkb_event_ = -1;                // the XKB extension's event type; -1 without the extension
  std::optional<TextKeymap> keymap_;  // checked at the first character of each text
  bool in_text_ = false;
  bool keymap_stale_ = false;  // a notice read since the last check said the map changed
  std::vector<OwnChange> own_changes_;
  std::vector<Loan> loans_;
  // The active application has handled the keys sent before this time.
  SteadyTime settled_before_{};
};

}  // namespace

Result<std::unique_ptr<input::KeyboardSimulator>> create_x11_keyboard_simulator(
    std::function<void()> wait_for_keyboard) {
  auto opened = open_xinput_display();
  if (!opened) return fail(opened.error());
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(opened->display.get(), &event, &error, &major, &minor)) {
    return fail("the X server has no XTEST extension");
  }
  return std::unique_ptr<input::KeyboardSimulator>(std::make_unique<X11KeyboardSimulator>(
      std::move(opened->display), opened->xi_opcode, std::move(wait_for_keyboard)));
}

}  // namespace murmurpad::platform::x11
