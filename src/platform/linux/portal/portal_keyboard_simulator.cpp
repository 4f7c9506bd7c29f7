/*
 * Types text and keys through one remote-control session that the whole process shares.
 * connected_session hands out that session together with the compositor's keymap, starting a new
 * one under the shared lock when there is none or the desktop closed it; each simulator keeps its
 * own copy of the pair. For a text, expect_text comes first and looks for a character without a
 * key, enter_text then sends one character per call as a press and a release, and end_text_entry
 * forgets the verdict.
 */
#include "platform/linux/portal/portal_keyboard_simulator.hpp"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "log/log.hpp"
#include "platform/linux/portal/portal_bus.hpp"
#include "platform/linux/portal/remote_desktop_session.hpp"
#include "platform/linux/wayland/seat_keymap.hpp"
#include "platform/linux/wayland/simulated_keysyms.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::platform::portal {
namespace {

constexpr const char* kLogTarget = "murmurpad::platform::linux::portal";
// How long the compositor takes to put the session's keyboard on its seat.
constexpr std::chrono::seconds kKeyboardBound{5};

// The process's session and what the compositor's keymap types; replaced once the desktop ended
// the session.
struct Keyboard {
  // Held through the whole of connected_session, the consent dialog included: a second caller
  // waits and then finds the session the first one started, so the user is asked once.
  std::mutex mutex;
  std::shared_ptr<PortalBus> bus;
  std::shared_ptr<RemoteDesktopSession> session;
  std::optional<wayland::SeatKeymap> keymap;
};

// The instance is created at the first use and is not destroyed at exit, so a detached thread
// still inside connected_session keeps a valid mutex.
Keyboard& keyboard() {
  static Keyboard* instance = new Keyboard;
  return *instance;
}

// Shares ownership of the session, so a simulator can go on using its pair after Keyboard has let
// go of it; once that session is closed, its key calls fail and a new simulator is needed.
struct Connected {
  std::shared_ptr<RemoteDesktopSession> session;
  std::optional<wayland::SeatKeymap> keymap;
};

// The compositor's keymap, once the session's keyboard is on the seat. Mutter makes the keyboard
// at its first event (which reaches no client: they meet the keyboard only then), so the session
// wakes it with a Shift of its own first.
Result<wayland::SeatKeymap> seat_keymap_with(RemoteDesktopSession& session) {
  if (Result<> woken = session.keysym(XKB_KEY_Shift_L, true); !woken) return fail(woken.error());
  if (Result<> woken = session.keysym(XKB_KEY_Shift_L, false); !woken) return fail(woken.error());
  const auto until = std::chrono::steady_clock::now() + kKeyboardBound;
  for (;;) {
    Result<wayland::SeatKeymap> keymap = wayland::read_seat_keymap();
    // Only the missing keyboard is worth waiting for; another error returns at once. The deadline
    // is checked after a read, so at least one read takes place, and at the deadline the caller
    // gets the last error.
    if (keymap || keymap.error() != wayland::kSeatWithoutKeyboard ||
        std::chrono::steady_clock::now() >= until) {
      return keymap;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Result<Connected> connected_session() {
  Keyboard& shared = keyboard();
  std::lock_guard lock(shared.mutex);
  // The keymap may be empty here too: it is read once per session, not again for each simulator.
  if (shared.session && !shared.session->closed()) return Connected{shared.session, shared.keymap};
  shared.session.reset();
  // A bus that is still open outlives its session and carries the next one.
  if (shared.bus && shared.bus->closed()) shared.bus.reset();
  if (!shared.bus) {
    Result<std::shared_ptr<PortalBus>> bus = PortalBus::connect();
    if (!bus) return fail("Cannot reach the desktop portal: " + bus.error());
    shared.bus = std::move(*bus);
  }
  Result<std::unique_ptr<RemoteDesktopSession>> session = RemoteDesktopSession::start(shared.bus);
  if (!session) {
    log::error(kLogTarget, "❌ Remote control of the keyboard unavailable: " + session.error());
    return fail(session.error());
  }
  shared.session = std::move(*session);
  Result<wayland::SeatKeymap> keymap = seat_keymap_with(*shared.session);
  if (keymap) {
    shared.keymap = std::move(*keymap);
  } else {
    // Drops the keymap of an earlier session. Typing still works without one, within the limits of
    // typed().
    shared.keymap.reset();
    log::warn(kLogTarget, "⚠️ The compositor's keymap is unknown (" + keymap.error() +
                              "): only ASCII is typed");
  }
  log::info(kLogTarget, "⌨️ Remote control of the keyboard started");
  return Connected{shared.session, shared.keymap};
}

class PortalKeyboardSimulator final : public input::KeyboardSimulator {
 public:
  explicit PortalKeyboardSimulator(Connected connected) : connected_(std::move(connected)) {}

  Result<> click(input::SimulatedKey key) override {
    // A failed press returns its error without sending a release.
    if (Result<> pressed = press(key); !pressed) return pressed;
    return release(key);
  }
  Result<> press(input::SimulatedKey key) override {
    return connected_.session->keysym(wayland::keysym_of(key), true);
  }
  Result<> release(input::SimulatedKey key) override {
    return connected_.session->keysym(wayland::keysym_of(key), false);
  }
  // The portal's keyboard has no say over the keys the user holds.
  Result<> release_held_modifiers() override { return {}; }
  void restore_held_modifiers() override {}

  // Stops at the first character without a key and keeps its bytes for the error message. In "a€b"
  // the euro sign starts at 1 and decoding moves pos to 4, so lacking_ becomes the three bytes
  // from 1.
  void expect_text(std::string_view text) override {
    lacking_.reset();
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t start = pos;
      const std::uint32_t keysym = wayland::keysym_of(unicode::decode_next(text, pos));
      // A character without a keysym does not count as lacking, because enter_text skips it with
      // success.
      if (keysym != XKB_KEY_NoSymbol && !typed(keysym)) {
        lacking_ = std::string(text.substr(start, pos - start));
        return;
      }
    }
  }

  Result<> enter_text(std::string_view character) override {
    if (character.empty()) return {};
    // One lacking character blocks every non-empty piece of the text, even those that have keys,
    // until end_text_entry or the next expect_text clears it.
    if (lacking_) return fail(lacking_text(*lacking_));
    std::size_t pos = 0;
    const std::uint32_t keysym = wayland::keysym_of(unicode::decode_next(character, pos));
    if (keysym == XKB_KEY_NoSymbol) return {};
    if (!typed(keysym)) return fail(lacking_text(std::string(character)));
    if (Result<> pressed = connected_.session->keysym(keysym, true); !pressed) return pressed;
    return connected_.session->keysym(keysym, false);
  }

  void end_text_entry() override { lacking_.reset(); }

 private:
  static std::string lacking_text(const std::string& character) {
    return "The desktop's keyboard layout has no key for «" + character + "»";
  }

  // Whether the compositor finds a key for `keysym`; without its keymap, ASCII and the keys
  // every keymap has.
  bool typed(std::uint32_t keysym) const {
    if (connected_.keymap) return connected_.keymap->types(keysym);
    // Printable ASCII keysyms equal their character codes: "A" is 0x41 and passes, "é" is 0xE9 and
    // does not. Return lies outside that range and is named apart.
    return (keysym >= 0x20 && keysym <= 0x7E) || keysym == XKB_KEY_Return;
  }

  Connected connected_;
  std::optional<std::string> lacking_;
};

}  // namespace

Result<> remote_desktop_offered() {
  Result<std::shared_ptr<PortalBus>> bus = PortalBus::connect();
  if (!bus) return fail("Cannot reach the desktop portal: " + bus.error());
  if ((*bus)->version(kRemoteDesktopInterface) == 0) {
    return fail("The desktop portal offers no remote control (RemoteDesktop)");
  }
  std::lock_guard lock(keyboard().mutex);
  // Keeps the connection just made for the first session, unless an open one is already there.
  if (!keyboard().bus || keyboard().bus->closed()) keyboard().bus = std::move(*bus);
  return {};
}

void open_remote_desktop_session_soon() {
  // The result is dropped because nobody waits for it. A simulator created meanwhile blocks on the
  // shared mutex until this attempt ends.
  std::thread([] { (void)connected_session(); }).detach();
}

Result<std::unique_ptr<input::KeyboardSimulator>> create_portal_keyboard_simulator() {
  Result<Connected> connected = connected_session();
  if (!connected) return fail(connected.error());
  return std::make_unique<PortalKeyboardSimulator>(std::move(*connected));
}

}  // namespace murmurpad::platform::portal
