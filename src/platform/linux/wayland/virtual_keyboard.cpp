/*
 * Types keysyms into the compositor through a virtual keyboard object that owns its Wayland
 * connection, its keymap and its modifier state. A key press looks its keysym up in the keymap;
 * one that is not there is added and the whole keymap uploaded before the key event goes out. The
 * public methods take the object's mutex and hand over to private ones that expect it held. Key
 * events are only flushed, so a refusal shows up at a later flush or at the next roundtrip. One
 * shared instance is kept for the process and swapped for a new one when its roundtrip fails.
 */
#include "platform/linux/wayland/virtual_keyboard.hpp"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/linux/wayland/virtual_keymap.hpp"
#include "platform/linux/wayland/wayland_connection.hpp"

namespace murmurpad::platform::wayland {
namespace {

// The real modifiers' bits: XKB gives Shift, Lock and Control the first three, in every keymap.
constexpr std::uint32_t kShiftMask = 1U << 0;
constexpr std::uint32_t kControlMask = 1U << 2;

constexpr std::string_view kKeyboardRefused = "the virtual keyboard";

// A connection whose compositor offers virtual keyboards.
Result<WaylandConnection> open_keyboard_connection() {
  // A failed open is returned as it is, with its own reason; the manager is looked at only on a
  // live connection.
  Result<WaylandConnection> connection = WaylandConnection::open();
  if (connection && connection->globals().manager == nullptr) {
    return fail("The compositor offers no virtual keyboard (zwp_virtual_keyboard_manager_v1)");
  }
  return connection;
}

class WaylandVirtualKeyboard final : public VirtualKeyboard {
 public:
  explicit WaylandVirtualKeyboard(WaylandConnection connection)
      : connection_(std::move(connection)),
        keyboard_(zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
            connection_.globals().manager, connection_.globals().seat)),
        started_(std::chrono::steady_clock::now()) {}
  ~WaylandVirtualKeyboard() override {
    // The proxy goes first, and the flush sends its destroy request while the display still
    // exists: connection_ is a member, so it disconnects only after this body.
    zwp_virtual_keyboard_v1_destroy(keyboard_);
    (void)flush();
  }

  // The first upload, answered: a compositor that refuses says so here.
  Result<> start() {
    std::lock_guard lock(mutex_);
    if (Result<> uploaded = upload(); !uploaded) return uploaded;
    return roundtrip();
  }

  // Whether the compositor still answers: one that went away (or closed the connection) leaves
  // no error behind until the next request fails.
  bool broken() {
    std::lock_guard lock(mutex_);
    return !roundtrip();
  }

  Result<> key(std::uint32_t keysym, bool pressed) override {
    std::lock_guard lock(mutex_);
    return send_key(keysym, pressed);
  }

  // Both halves run under one lock, so no other thread's key lands between press and release. It
  // calls send_key() rather than key(), which would lock the non-recursive mutex again.
  Result<> tap(std::uint32_t keysym) override {
    std::lock_guard lock(mutex_);
    if (Result<> down = send_key(keysym, true); !down) return down;
    return send_key(keysym, false);
  }

  Result<> sync() override {
    std::lock_guard lock(mutex_);
    return roundtrip();
  }

  // Sends the modifiers unchanged: the request matters for its effect on the seat, and the
  // roundtrip holds the caller back until it has been handled.
  Result<> claim_seat() override {
    std::lock_guard lock(mutex_);
    zwp_virtual_keyboard_v1_modifiers(keyboard_, modifiers_, 0, 0, 0);
    return roundtrip();
  }

 private:
  Result<> send_key(std::uint32_t keysym, bool pressed) {
    std::optional<std::uint32_t> key = keymap_.key_of(keysym);
    if (!key) {
      // add() may renumber keys when it starts over, so the upload has to come before the key
      // event; otherwise the compositor would read the code against the old keymap.
      key = keymap_.add(keysym);
      if (Result<> uploaded = upload(); !uploaded) return uploaded;
    }
    zwp_virtual_keyboard_v1_key(
        keyboard_, now_ms(), *key,
        pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    // Only the left Shift and Control change the state. Pressing Shift gives 1, then Control 5;
    // releasing Shift leaves 4, so Control stays held.
    const std::uint32_t mask = keysym == XKB_KEY_Shift_L     ? kShiftMask
                               : keysym == XKB_KEY_Control_L ? kControlMask
                                                             : 0;
    if (mask != 0) {
      modifiers_ = pressed ? (modifiers_ | mask) : (modifiers_ & ~mask);
      zwp_virtual_keyboard_v1_modifiers(keyboard_, modifiers_, 0, 0, 0);
    }
    return flush();
  }

  Result<> upload() {
    const std::string text = keymap_.text();
    const int fd = memfd_create("murmurpad-keymap", MFD_CLOEXEC);
    if (fd < 0) return fail(std::string("Cannot make the keymap file: ") + std::strerror(errno));
    // The compositor maps size bytes and reads a NUL-terminated text.
    const std::size_t size = text.size() + 1;
    // write() may take only part of the text, so the loop goes on from the bytes already written
    // until the closing NUL is in the file too.
    std::size_t written = 0;
    while (written < size) {
      const ssize_t wrote = write(fd, text.c_str() + written, size - written);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        close(fd);
        return fail(std::string("Cannot write the keymap file: ") + std::strerror(errno));
      }
      written += static_cast<std::size_t>(wrote);
    }
    // The request carries a duplicate of the descriptor.
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
    close(fd);
    // The compositor starts the new keymap's state afresh: the modifiers we hold go with it.
    if (modifiers_ != 0) zwp_virtual_keyboard_v1_modifiers(keyboard_, modifiers_, 0, 0, 0);
    return flush();
  }

  Result<> flush() {
    wl_display* display = connection_.display();
    // EAGAIN means the socket's buffer is full: wait, without a time limit, until it takes more,
    // then flush again. An interrupted poll just tries again.
    while (wl_display_flush(display) < 0) {
      if (errno != EAGAIN) return fail(display_error(display, kKeyboardRefused));
      pollfd writable{.fd = wl_display_get_fd(display), .events = POLLOUT, .revents = 0};
      if (poll(&writable, 1, -1) < 0 && errno != EINTR)
        return fail(display_error(display, kKeyboardRefused));
    }
    return {};
  }

  Result<> roundtrip() {
    if (wl_display_roundtrip(connection_.display()) < 0) {
      return fail(display_error(connection_.display(), kKeyboardRefused));
    }
    return {};
  }

  // Milliseconds since this keyboard was made, from a clock that never goes back; the 32-bit value
  // wraps to 0 after about 49.7 days.
  std::uint32_t now_ms() const {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - started_)
                                          .count());
  }

  std::mutex mutex_;
  // Declared before keyboard_, whose initialiser reads the manager and the seat from it.
  WaylandConnection connection_;
  zwp_virtual_keyboard_v1* keyboard_;
  std::chrono::steady_clock::time_point started_;
  VirtualKeymap keymap_;
  std::uint32_t modifiers_ = 0;
};

std::mutex shared_mutex;
std::shared_ptr<WaylandVirtualKeyboard> shared;

}  // namespace

Result<std::shared_ptr<VirtualKeyboard>> virtual_keyboard() {
  // Held through the check and the connecting, so threads that arrive together get the same
  // keyboard instead of making one each.
  std::lock_guard lock(shared_mutex);
  if (shared && !shared->broken()) return std::shared_ptr<VirtualKeyboard>(shared);
  shared.reset();
  Result<WaylandConnection> connection = open_keyboard_connection();
  if (!connection) return fail(connection.error());
  auto keyboard = std::make_shared<WaylandVirtualKeyboard>(std::move(*connection));
  // shared is set only after a successful start; a refused keyboard is dropped here and the next
  // call tries again from nothing.
  if (Result<> started = keyboard->start(); !started) return fail(started.error());
  shared = keyboard;
  return std::shared_ptr<VirtualKeyboard>(std::move(keyboard));
}

Result<> virtual_keyboard_offered() {
  // The trial connection closes on return, and no keyboard is created on it.
  Result<WaylandConnection> connection = open_keyboard_connection();
  if (!connection) return fail(connection.error());
  return {};
}

}  // namespace murmurpad::platform::wayland
