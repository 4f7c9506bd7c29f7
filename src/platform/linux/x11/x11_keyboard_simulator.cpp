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
#include "platform/linux/x11/x11_xtest_keyboard.hpp"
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

// The symbols of one keycode, lower level first; none for a keycode given back. The second level
// is typed with Shift: it holds a letter's capital (`cased`: the key has the letters' type, whose
// two levels Caps Lock switches) or another character without a case (Caps Lock leaves both as
// they are).
struct Mapping {
  KeyCode code = 0;
  KeySym symbols[2] = {NoSymbol, NoSymbol};
  bool cased = false;
};

// A spare keycode lent to one or two characters of the text being typed.
struct Loan {
  Mapping mapping;
  // When the keycode was last typed.
  SteadyTime typed_at{};

  bool holds(KeySym symbol) const {
    return symbol != NoSymbol && (mapping.symbols[0] == symbol || mapping.symbols[1] == symbol);
  }
  KeyPlace place_of(KeySym symbol) const {
    return KeyPlace{.code = mapping.code,
                    .shift = symbol != mapping.symbols[0] && symbol == mapping.symbols[1],
                    .caps_sensitive = mapping.cased};
  }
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
    held_.close(display_.get());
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
      caps_locked_.reset();
      if (!keymap_) {
        watch_keymap();
        keymap_stale_ = false;
        keymap_ = TextKeymap::load(display_.get(), keyboard_);
      } else if (keymap_changed()) {
        keymap_ = TextKeymap::load(display_.get(), keyboard_);
      }
    }
    const bool announced = next_expected_ < expected_.size() && expected_[next_expected_] == symbol;
    if (!announced) {
      expected_.clear();
      next_expected_ = 0;
    }
    auto typed = type_symbol(symbol);
    if (announced) ++next_expected_;
    return typed;
  }

  void expect_text(std::string_view text) override {
    expected_.clear();
    next_expected_ = 0;
    for (std::size_t pos = 0; pos < text.size();) {
      const char32_t character = unicode::decode_next(text, pos);
      if (character != U'\r' && character != U'\n') {
        expected_.push_back(keysym_for_character(character));
      }
    }
  }

  void end_text_entry() override {
    in_text_ = false;
    caps_locked_.reset();
    expected_.clear();
    next_expected_ = 0;
    if (loans_.empty()) {
      XSync(display_.get(), False);
      return;
    }
    SteadyTime last_typed{};
    for (const Loan& loan : loans_) last_typed = std::max(last_typed, loan.typed_at);
    if (last_typed >= settled_before_) settle();
    std::vector<Mapping> cleared;
    for (const Loan& loan : loans_) cleared.push_back(Mapping{.code = loan.mapping.code});
    change_mappings(cleared);
    XSync(display_.get(), False);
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

  Result<> type_symbol(KeySym symbol) {
    if (auto place = keymap_->find(symbol)) return type_key(*place);
    auto place = lend_code(symbol);
    if (!place) return fail(place.error());
    return type_key(*place);
  }

  Result<> tap(KeyCode code) {
    if (auto pressed = key_event(code, true); !pressed) return pressed;
    return key_event(code, false);
  }

  // The keys of a text go out without waiting for the server: requests on one connection are
  // carried out in order, and end_text_entry waits once for all of them.
  Result<> type_key(const KeyPlace& place) {
    Display* d = display_.get();
    bool shift = place.shift;
    if (place.caps_sensitive && caps_locked()) shift = !shift;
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
    return typed;
  }

  // Whether Caps Lock is on, asked of the server once a text: the output never touches it.
  bool caps_locked() {
    if (!caps_locked_) {
      XkbStateRec state{};
      caps_locked_ = XkbGetState(display_.get(), XkbUseCoreKbd, &state) == Success &&
                     (state.locked_mods & LockMask) != 0;
    }
    return *caps_locked_;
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
    if (auto xtest = xtest_keyboard_id(d)) keyboard_ = static_cast<unsigned>(*xtest);
    constexpr unsigned int kMapEvents = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(d, XkbUseCoreKbd, kMapEvents, kMapEvents);
    XkbSelectEventDetails(d, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
  }

  // Maps each keycode to its symbols in one change of the server's map, so that an application
  // that loads the whole map again at each change (Qt's do) loads it once for all of them. The
  // change covers the keycodes from the lowest to the highest given; those between keep what the
  // server has for them. The server's notice of it is known as ours by its request number.
  //
  // The change goes to the XTest keyboard, whose keys are the ones typed: the server tells the
  // core keyboard's listeners of it once (a change of the core keyboard itself it tells twice).
  // The user's own keyboards keep their map throughout.
  void change_mappings(const std::vector<Mapping>& mappings) {
    if (mappings.empty()) return;
    Display* d = display_.get();
    XkbDescPtr desc = XkbGetMap(d, XkbKeySymsMask, keyboard_);
    if (desc == nullptr) return;
    KeyCode first = mappings.front().code;
    KeyCode last = first;
    for (const Mapping& mapping : mappings) {
      first = std::min(first, mapping.code);
      last = std::max(last, mapping.code);
      const int width = mapping.symbols[1] != NoSymbol ? 2 : 1;
      const int count = mapping.symbols[0] != NoSymbol ? width : 0;
      KeySym* symbols = XkbResizeKeySyms(desc, mapping.code, count);
      if (symbols == nullptr) continue;
      XkbSymMapPtr map = &desc->map->key_sym_map[mapping.code];
      map->kt_index[0] = width == 1      ? XkbOneLevelIndex
                         : mapping.cased ? XkbAlphabeticIndex
                                         : XkbTwoLevelIndex;
      map->group_info = XkbSetNumGroups(0, count > 0 ? 1 : 0);
      map->width = static_cast<unsigned char>(width);
      for (int level = 0; level < count; ++level) symbols[level] = mapping.symbols[level];
    }
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = first;
    changes.num_key_syms = static_cast<unsigned char>(last - first + 1);
    own_changes_.push_back(
        OwnChange{.request = NextRequest(d), .first = first, .count = last - first + 1});
    XkbChangeMap(d, desc, &changes);
    XkbFreeKeyboard(desc, 0, True);
    retell_locked_modifiers();
  }

  // Qt builds its keyboard state anew when it loads the map again after a change, without the
  // locked modifiers (Caps Lock, Num Lock), and keeps it so until the server next tells it of the
  // state: its letters would come out in the wrong case, in the text and after it. Latching a
  // modifier that is locked already and letting it go changes nothing a key sees, but has the
  // server tell every application the whole state again, after the change and before any key.
  void retell_locked_modifiers() {
    Display* d = display_.get();
    XkbStateRec state{};
    if (XkbGetState(d, XkbUseCoreKbd, &state) != Success || state.locked_mods == 0) return;
    // The lowest of the locked modifiers.
    const unsigned int locked =
        state.locked_mods & (~static_cast<unsigned int>(state.locked_mods) + 1);
    XkbLatchModifiers(d, XkbUseCoreKbd, locked, locked);
    XkbLatchModifiers(d, XkbUseCoreKbd, locked, 0);
  }

  bool is_own_change(unsigned long serial, int first_code, int count) const {
    return std::ranges::any_of(own_changes_, [&](const OwnChange& change) {
      return change.request == serial && change.first == first_code && change.count == count;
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

  // How a character outside the layout is mapped to a spare keycode. A character with a case is
  // mapped with both cases, lower first, as the layout maps letters: Caps Lock then switches it as
  // it switches letters, and type_key compensates. Characters without a case share a keycode two
  // by two, the second on the Shift level of a two-level key, to which no case rule of Caps Lock
  // applies: a text in a script without cases takes half as many keycodes, and so fewer changes
  // of the map.
  struct LentSymbol {
    KeySym lower = NoSymbol;  // what the character is known by
    KeySym upper = NoSymbol;  // NoSymbol for an uncased character, `lower` for one kept as it is

    bool cased() const { return upper != NoSymbol; }
    // The levels of a keycode it takes.
    std::size_t levels() const { return cased() ? 2 : 1; }
  };
  static LentSymbol lent_symbol(KeySym symbol) {
    KeySym lower = NoSymbol;
    KeySym upper = NoSymbol;
    XConvertCase(symbol, &lower, &upper);
    if (lower == upper) return LentSymbol{.lower = symbol};
    // Only a pair of classic keysyms counts as a letter's two cases: the server gives only those
    // the letter key type. Any other character with a case keeps its form on both levels of a
    // letter key: Qt (through xkbcommon) types a character under Caps Lock as its capital unless
    // the key's type takes Caps Lock in, and for ß, whose capital Xlib and xkbcommon answer as a
    // bare code point that names no keysym, it would type nothing.
    const bool cased = lower < 0x1000000 && upper < 0x1000000 &&
                       XKeysymToString(lower) != nullptr && XKeysymToString(upper) != nullptr;
    if (!cased) return LentSymbol{.lower = symbol, .upper = symbol};
    return LentSymbol{.lower = lower, .upper = upper};
  }

  // The characters outside the layout from the one being typed on, as many different ones as
  // the spare keycodes hold: they are lent together.
  std::vector<LentSymbol> stretch_from(KeySym symbol, std::size_t spare) const {
    std::vector<LentSymbol> stretch{lent_symbol(symbol)};
    const bool announced = next_expected_ < expected_.size() && expected_[next_expected_] == symbol;
    if (!announced) return stretch;
    std::size_t levels = stretch.front().levels();
    for (std::size_t i = next_expected_ + 1; i < expected_.size(); ++i) {
      if (keymap_->find(expected_[i])) continue;
      const LentSymbol next = lent_symbol(expected_[i]);
      if (std::ranges::any_of(stretch,
                              [&](const LentSymbol& s) { return s.lower == next.lower; })) {
        continue;
      }
      if (levels + next.levels() > 2 * spare) break;
      levels += next.levels();
      stretch.push_back(next);
    }
    return stretch;
  }

  // The spare keycode that types `symbol`: one lent earlier in this text, else one lent now,
  // together with the characters of the text that follow it (stretch_from). Free spare keycodes
  // go first; once all are lent, those lent to characters outside the stretch, typed longest ago
  // first, once the application has handled their last key, so an application still translating
  // an earlier key never sees its keycode remapped under it.
  Result<KeyPlace> lend_code(KeySym symbol) {
    for (Loan& loan : loans_) {
      if (loan.holds(symbol)) {
        loan.typed_at = std::chrono::steady_clock::now();
        return loan.place_of(symbol);
      }
    }
    const auto& spare = keymap_->spare_codes();
    if (spare.empty()) return fail("the keyboard map has no spare key for this character");
    const std::vector<LentSymbol> stretch = stretch_from(symbol, spare.size());
    auto lent_already = [&](const LentSymbol& lent) {
      return std::ranges::any_of(loans_, [&](const Loan& loan) { return loan.holds(lent.lower); });
    };
    std::vector<std::size_t> reusable;  // loans outside the stretch, typed longest ago first
    for (std::size_t i = 0; i < loans_.size(); ++i) {
      if (std::ranges::none_of(stretch,
                               [&](const LentSymbol& s) { return loans_[i].holds(s.lower); })) {
        reusable.push_back(i);
      }
    }
    std::ranges::sort(reusable, {}, [&](std::size_t i) { return loans_[i].typed_at; });
    std::vector<std::size_t> changed;  // the loans mapped anew
    std::optional<std::size_t> open;   // one of them whose second level is still free
    std::size_t next_reused = 0;
    bool reuses_unsettled = false;
    for (const LentSymbol& lent : stretch) {
      if (lent_already(lent)) continue;
      if (!lent.cased() && open) {
        loans_[*open].mapping.symbols[1] = lent.lower;
        open.reset();
        continue;
      }
      std::size_t index = 0;
      if (loans_.size() < spare.size()) {
        index = loans_.size();
        loans_.push_back(Loan{.mapping = {.code = spare[index]}});
      } else if (next_reused < reusable.size()) {
        index = reusable[next_reused++];
        reuses_unsettled = reuses_unsettled || loans_[index].typed_at >= settled_before_;
      } else {
        break;
      }
      loans_[index].mapping = Mapping{.code = loans_[index].mapping.code,
                                      .symbols = {lent.lower, lent.upper},
                                      .cased = lent.cased()};
      changed.push_back(index);
      if (!lent.cased()) open = index;
    }
    if (reuses_unsettled) settle();
    std::vector<Mapping> mappings;
    for (std::size_t index : changed) mappings.push_back(loans_[index].mapping);
    change_mappings(mappings);
    // The server must have the new map before the key arrives.
    XSync(display_.get(), False);
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t index : changed) loans_[index].typed_at = now;
    for (const Loan& loan : loans_) {
      if (loan.holds(symbol)) return loan.place_of(symbol);
    }
    return fail("the keyboard map has no spare key for this character");
  }

  // A remapping of a spare keycode by this simulator, by the number of its request.
  struct OwnChange {
    unsigned long request = 0;
    int first = 0;
    int count = 0;
  };

  DisplayPtr display_;
  HeldModifiers held_;
  std::function<void()> wait_for_keyboard_;
  int xkb_event_ = -1;                 // the XKB extension's event type; -1 without the extension
  unsigned keyboard_ = XkbUseCoreKbd;  // the keyboard whose map is read and lent: the XTest one
  std::optional<TextKeymap> keymap_;   // checked at the first character of each text
  bool in_text_ = false;
  std::optional<bool> caps_locked_;  // asked at the first cased key of a text
  bool keymap_stale_ = false;        // a notice read since the last check said the map changed
  std::vector<OwnChange> own_changes_;
  std::vector<Loan> loans_;
  // The characters announced by expect_text and the next of them to be typed.
  std::vector<KeySym> expected_;
  std::size_t next_expected_ = 0;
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
