/*
 * Takes keys and buttons away from other X clients and decides, event by event, whether to keep
 * them or hand them on. Other threads change the grabs only by queueing work with post(); run()
 * carries it out on the grab thread between batches of X events, so the grab state needs no lock.
 * Callbacks take another path: the setters store them under mutex_, and the event handlers copy
 * them out and call them unlocked. A grabbed key press goes to the keyboard tap first and to the
 * shortcuts only if the tap lets it pass.
 */
#include "platform/linux/x11/x11_grab_thread.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <chrono>
#include <string>

#include "input/key_listener_keys.hpp"
#include "log/log.hpp"
#include "platform/linux/x11/x11_error_trap.hpp"
#include "platform/linux/x11/x11_log.hpp"
#include "runtime/panic.hpp"

namespace murmurpad::platform::x11 {
namespace {

using namespace std::chrono_literals;

// The only state bits a shortcut is compared on. Caps Lock and Num Lock are left out, so Ctrl with
// Num Lock on Mod2 (0x04 | 0x10 = 0x14) still compares as 0x04.
constexpr unsigned kShortcutModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

input::TapKey tap_key(unsigned code) {
  switch (code) {
    case input::key_code::kReturn:
      return input::TapKey::Return;
    case input::key_code::kNumpadEnter:
      return input::TapKey::KeypadEnter;
    case input::key_code::kEscape:
      return input::TapKey::Escape;
    default:
      return input::TapKey::Other;
  }
}

// The modifier bit that Num Lock sets on this server (Mod2 on most), 0 when none does.
unsigned find_num_lock_mask(Display* display) {
  KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(display);
  unsigned mask = 0;
  // XKeysymToKeycode answers 0 for a missing key, and 0 also fills the map's empty slots; without
  // this test an empty slot would pass for Num Lock.
  if (map && num_lock != 0) {
    for (int modifier = 0; modifier < 8; ++modifier) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        // The map is one flat array with max_keypermod slots per modifier. With 4 slots, Mod2 (row
        // 4) takes indexes 16 to 19, and a hit there gives 1 << 4 = 16, which is Mod2Mask.
        if (map->modifiermap[modifier * map->max_keypermod + k] == num_lock) mask = 1u << modifier;
      }
    }
  }
  if (map) XFreeModifiermap(map);
  return mask;
}

}  // namespace

Result<std::unique_ptr<X11GrabThread>> X11GrabThread::start() {
  auto opened = open_xinput_display();
  if (!opened) return fail(opened.error());
  std::unique_ptr<X11GrabThread> grabs(
      new X11GrabThread(std::move(opened->display), opened->xi_opcode));
  // Started only once the object is complete. The raw pointer stays valid because the object lives
  // on the heap and its destructor joins the thread.
  grabs->thread_ = std::thread([raw = grabs.get()] { raw->run(); });
  return grabs;
}

X11GrabThread::X11GrabThread(DisplayPtr display, int xi_opcode)
    : display_(std::move(display)), xi_opcode_(xi_opcode) {
  Display* d = display_.get();
  root_ = DefaultRootWindow(d);
  // Without this a held shortcut key would report a release before every repeated press, and
  // a Hold shortcut would end at the first repeat.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(d, True, &supported);
  if (!supported) log::warn(kX11LogTarget, "The X server cannot report held keys without releases");
  num_lock_mask_ = find_num_lock_mask(d);
  // Every key press, observed only: the keyboard tap ends an expired Enter interception at the
  // next key press, whichever key it is.
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(d, root_, &mask, 1);
  XFlush(d);
}

// Work still queued when the thread sees stopping_ is never run. Its tasks are destroyed with
// queue_, which breaks their promises, and wait_for() turns that into an error.
X11GrabThread::~X11GrabThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wakeup_.wake();
  if (thread_.joinable()) thread_.join();
}

// Dropping the returned future does not block, since it comes from a packaged_task and not from
// std::async; the intercept calls rely on this to return at once.
std::future<Result<>> X11GrabThread::post(std::function<Result<>()> work) {
  std::packaged_task<Result<>()> task(std::move(work));
  auto answer = task.get_future();
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wakeup_.wake();
  return answer;
}

// Must not be called on the grab thread, for example from a callback: the queued work could not
// start before the callback returns, so the wait would run to its limit. A timeout does not cancel
// the work, which may still take effect later.
Result<> X11GrabThread::wait_for(std::future<Result<>> answer) {
  if (answer.wait_for(5s) != std::future_status::ready) {
    return fail("the X server did not answer");
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail("the input hub has stopped");
  }
}

// A callback that an event handler has already copied out can still run once after this returns.
void X11GrabThread::set_key_tap(input::KeyTapCallback callback) {
  std::lock_guard lock(mutex_);
  key_tap_ = std::move(callback);
}

void X11GrabThread::set_button_tap(input::ButtonTapCallback callback) {
  std::lock_guard lock(mutex_);
  button_tap_ = std::move(callback);
}

void X11GrabThread::set_shortcut_handler(
    std::function<void(ShortcutGrab, input::ShortcutState)> handler) {
  std::lock_guard lock(mutex_);
  shortcut_handler_ = std::move(handler);
}

// Regrabs only the keys whose wish changed. Going from Enter to Escape touches three codes: Return
// and keypad Enter are let go, Escape is taken.
void X11GrabThread::intercept_keys(bool enter, bool escape) {
  post([this, enter, escape]() -> Result<> {
    std::set<unsigned> wanted;
    if (enter) wanted.insert({input::key_code::kReturn, input::key_code::kNumpadEnter});
    if (escape) wanted.insert(input::key_code::kEscape);
    std::set<unsigned> changed;
    for (unsigned code : wanted) {
      if (!tap_keys_.contains(code)) changed.insert(code);
    }
    for (unsigned code : tap_keys_) {
      if (!wanted.contains(code)) changed.insert(code);
    }
    // Must come before the loop below, because regrab_key() reads tap_keys_ to choose the kind of
    // grab.
    tap_keys_ = std::move(wanted);
    for (unsigned code : changed) regrab_key(code);
    // XUngrabKey only fills Xlib's output buffer; the flush sends it without waiting for an
    // answer.
    XFlush(display_.get());
    return {};
  });
}

void X11GrabThread::intercept_buttons(std::set<std::uint32_t> buttons) {
  post([this, buttons = std::move(buttons)]() -> Result<> {
    regrab_buttons(buttons);
    return {};
  });
}

Result<> X11GrabThread::grab_shortcut(ShortcutGrab shortcut) {
  return wait_for(post([this, shortcut]() -> Result<> {
    unsigned code = key_code_of(shortcut.keysym);
    // X reads key code 0 as AnyKey, so it must never reach regrab_key(), which would then act on
    // the whole keyboard.
    if (code == 0) return fail("no key of the keyboard types this key");
    // Registering the same shortcut twice succeeds without asking the server. The insertion comes
    // before the regrab because regrab_key() builds its grabs from shortcuts_.
    if (!shortcuts_.insert(shortcut).second) return {};
    if (regrab_key(code) == Success) return {};
    shortcuts_.erase(shortcut);
    // The failed attempt may have taken some of the lock variants. Regrabbing without the shortcut
    // drops those and restores what the tap and other shortcuts want of the key.
    regrab_key(code);
    return fail("already registered");
  }));
}

Result<> X11GrabThread::ungrab_shortcut(ShortcutGrab shortcut) {
  return wait_for(post([this, shortcut]() -> Result<> {
    if (shortcuts_.erase(shortcut) == 0) return {};
    // A regrab instead of a plain ungrab, since the tap or another shortcut may still need this
    // key.
    if (unsigned code = key_code_of(shortcut.keysym)) regrab_key(code);
    return {};
  }));
}

Result<> X11GrabThread::ungrab_all_shortcuts() {
  return wait_for(post([this]() -> Result<> {
    std::set<unsigned> codes;
    // Collected before the clear, which removes the only record of them; the set makes two
    // shortcuts on one key cost a single regrab.
    for (const auto& shortcut : shortcuts_) codes.insert(key_code_of(shortcut.keysym));
    shortcuts_.clear();
    // A later release of a key that is down now finds no entry and is not reported, so waiting
    // threads must be told here.
    held_shortcuts_.clear();
    publish_held_shortcuts();
    for (unsigned code : codes) {
      if (code != 0) regrab_key(code);
    }
    return {};
  }));
}

// The queue runs in order, so this task comes after all work posted earlier; XSync then waits
// until the server has processed its requests.
Result<> X11GrabThread::sync() {
  return wait_for(post([this]() -> Result<> {
    XSync(display_.get(), False);
    return {};
  }));
}

// Returns at once when no shortcut key is down, and silently when the bound runs out. Not for the
// grab thread, which is the one that publishes the change.
void X11GrabThread::wait_for_shortcut_keys_up(std::chrono::milliseconds bound) {
  std::unique_lock lock(held_mutex_);
  held_changed_.wait_for(lock, bound, [&] { return !shortcut_key_down_; });
}

void X11GrabThread::publish_held_shortcuts() {
  {
    std::lock_guard lock(held_mutex_);
    shortcut_key_down_ = !held_shortcuts_.empty();
  }
  held_changed_.notify_all();
}

unsigned X11GrabThread::key_code_of(std::uint64_t keysym) const {
  return XKeysymToKeycode(display_.get(), static_cast<KeySym>(keysym));
}

// X matches a grab's modifiers exactly, so each lock state needs a grab of its own. With Num Lock
// on 16 the variants are 0, 2, 16 and 18, and a Ctrl shortcut (4) is grabbed as 4, 6, 20 and 22.
std::vector<unsigned> X11GrabThread::lock_variants() const {
  std::vector<unsigned> variants = {0, LockMask};
  if (num_lock_mask_ != 0) {
    variants.push_back(num_lock_mask_);
    variants.push_back(num_lock_mask_ | LockMask);
  }
  return variants;
}

// Starts from nothing each time: drops our grabs on the key, then rebuilds them from tap_keys_ and
// shortcuts_. For a tapped key one grab with AnyModifier also covers its shortcuts, which
// on_key_press() picks out by their modifiers.
int X11GrabThread::regrab_key(unsigned code) {
  Display* d = display_.get();
  XUngrabKey(d, static_cast<int>(code), AnyModifier, root_);
  const bool tapped = tap_keys_.contains(code);
  // One mode for all combinations of a tapped key, shortcuts included, because on_key_press()
  // answers each press of such a key with XAllowEvents.
  const int keyboard_mode = tapped ? GrabModeSync : GrabModeAsync;
  std::vector<unsigned> combinations;
  if (tapped) {
    ErrorTrap trap(d);
    XGrabKey(d, static_cast<int>(code), AnyModifier, root_, False, GrabModeAsync, GrabModeSync);
    if (trap.check() == Success) return Success;
    // Another client holds the key with some modifiers: take the plain key at least.
    XUngrabKey(d, static_cast<int>(code), AnyModifier, root_);
    log::warn(kX11LogTarget, "Another application holds key " + std::to_string(code) +
                                 " with modifiers; only the plain key is intercepted");
    for (unsigned variant : lock_variants()) combinations.push_back(variant);
  }
  for (const auto& shortcut : shortcuts_) {
    if (key_code_of(shortcut.keysym) != code) continue;
    for (unsigned variant : lock_variants()) combinations.push_back(shortcut.modifiers | variant);
  }
  int first_error = Success;
  ErrorTrap trap(d);
  for (unsigned modifiers : combinations) {
    XGrabKey(d, static_cast<int>(code), modifiers, root_, False, GrabModeAsync, keyboard_mode);
    int error = trap.check();
    // A refused combination does not stop the rest. If the second of four is refused, the other
    // two are still tried and the caller gets the second one's error.
    if (first_error == Success) first_error = error;
  }
  return first_error;
}

// Lets go of all buttons, then takes the wanted ones. Afterwards tap_buttons_ holds only what the
// server granted, which may be less than was wanted.
void X11GrabThread::regrab_buttons(const std::set<std::uint32_t>& wanted) {
  Display* d = display_.get();
  for (std::uint32_t button : tap_buttons_) {
    XUngrabButton(d, button, AnyModifier, root_);
  }
  tap_buttons_.clear();
  ErrorTrap trap(d);
  for (std::uint32_t button : wanted) {
    if (button >= 4 && button <= 7) continue;  // wheel steps are never taken
    // Only the pointer freezes at a press, until on_button() gives its verdict; the keyboard runs
    // on.
    XGrabButton(d, button, AnyModifier, root_, False, ButtonPressMask | ButtonReleaseMask,
                GrabModeSync, GrabModeAsync, None, None);
    if (trap.check() != Success) {
      log::warn(kX11LogTarget, "Another application holds mouse button " + std::to_string(button) +
                                   "; it is not intercepted");
      continue;
    }
    tap_buttons_.insert(button);
  }
}

std::optional<ShortcutGrab> X11GrabThread::shortcut_for(unsigned code, unsigned state) const {
  const unsigned modifiers = state & kShortcutModifiers;
  for (const auto& shortcut : shortcuts_) {
    // The modifiers must be equal, not merely contained: Ctrl+Shift with a key does not trigger
    // the shortcut for Ctrl with that key.
    if (shortcut.modifiers == modifiers && key_code_of(shortcut.keysym) == code) return shortcut;
  }
  return std::nullopt;
}

void X11GrabThread::on_key_press(unsigned key_code, unsigned state, unsigned long time) {
  Display* d = display_.get();
  // The press of a tapped key has frozen the keyboard, so each way out of this block must call
  // XAllowEvents, or typing stops everywhere.
  if (tap_keys_.contains(key_code)) {
    input::KeyTapCallback tap;
    {
      std::lock_guard lock(mutex_);
      // Copied so that the callback runs without mutex_ and can itself call intercept_keys(),
      // which locks it.
      tap = key_tap_;
    }
    input::KeyTapEvent event{tap_key(key_code), key_code, true};
    if (tap && tap(event) == input::TapVerdict::Swallow) {
      XAllowEvents(d, AsyncKeyboard, time);
      swallowed_keys_.insert(key_code);
      return;
    }
    if (!shortcut_for(key_code, state)) {
      // The replay also ends our grab, so the key's release goes to the application and does not
      // come here.
      XAllowEvents(d, ReplayKeyboard, time);
      return;
    }
    // The tap let the key pass but a shortcut wants it: the keyboard is thawed, the application
    // does not get the press, and the shortcut handling below goes on.
    XAllowEvents(d, AsyncKeyboard, time);
  }
  auto shortcut = shortcut_for(key_code, state);
  // Held keys repeat as presses without releases, so this check keeps it to one Pressed for each
  // time the key is held.
  if (!shortcut || held_shortcuts_.contains(key_code)) return;  // a repeat of a held key
  held_shortcuts_.emplace(key_code, *shortcut);
  publish_held_shortcuts();
  std::function<void(ShortcutGrab, input::ShortcutState)> handler;
  {
    std::lock_guard lock(mutex_);
    handler = shortcut_handler_;
  }
  if (handler) handler(*shortcut, input::ShortcutState::Pressed);
}

// Matches by key code alone, not by modifiers: if the user lets go of Ctrl before the letter, the
// letter's release no longer carries the shortcut's modifiers.
void X11GrabThread::on_key_release(unsigned key_code) {
  if (swallowed_keys_.erase(key_code) > 0) return;
  auto held = held_shortcuts_.find(key_code);
  if (held == held_shortcuts_.end()) return;
  ShortcutGrab shortcut = held->second;
  held_shortcuts_.erase(held);
  publish_held_shortcuts();
  std::function<void(ShortcutGrab, input::ShortcutState)> handler;
  {
    std::lock_guard lock(mutex_);
    handler = shortcut_handler_;
  }
  if (handler) handler(shortcut, input::ShortcutState::Released);
}

// Only a press needs XAllowEvents. A swallowed one gets AsyncPointer, after which the pointer is
// not frozen again for its release.
void X11GrabThread::on_button(unsigned button, bool press, unsigned long time) {
  input::ButtonTapCallback tap;
  {
    std::lock_guard lock(mutex_);
    tap = button_tap_;
  }
  input::ButtonTapEvent event{button, press};
  if (!press) {
    // The release of a swallowed press comes to us in any case: the press started our grab.
    if (swallowed_buttons_.erase(button) > 0 && tap) tap(event);
    return;
  }
  // False for a press that was on its way when the button was dropped from the tap; it is replayed
  // like one the tap passes.
  const bool held = tap_buttons_.contains(button);
  if (held && tap && tap(event) == input::TapVerdict::Swallow) {
    XAllowEvents(display_.get(), AsyncPointer, time);
    swallowed_buttons_.insert(button);
    return;
  }
  XAllowEvents(display_.get(), ReplayPointer, time);
}

void X11GrabThread::on_raw_key_press(std::uint32_t code) {
  if (tap_keys_.contains(code)) return;  // its grabbed press follows
  input::KeyTapCallback tap;
  {
    std::lock_guard lock(mutex_);
    tap = key_tap_;
  }
  // The verdict is ignored, because a raw event is only a report and cannot be held back.
  if (tap) tap(input::KeyTapEvent{tap_key(code), code, false});
}

void X11GrabThread::handle_event(_XEvent& event) {
  switch (event.type) {
    case KeyPress:
      on_key_press(event.xkey.keycode, event.xkey.state, event.xkey.time);
      break;
    case KeyRelease:
      on_key_release(event.xkey.keycode);
      break;
    case ButtonPress:
      on_button(event.xbutton.button, true, event.xbutton.time);
      break;
    case ButtonRelease:
      on_button(event.xbutton.button, false, event.xbutton.time);
      break;
    case MappingNotify:
      // Renews the keyboard tables that Xlib caches and key_code_of() looks symbols up in.
      XRefreshKeyboardMapping(&event.xmapping);
      break;
    case GenericEvent: {
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->extension != xi_opcode_ || !XGetEventData(display_.get(), cookie)) break;
      if (cookie->evtype == XI_RawKeyPress) {
        on_raw_key_press(
            static_cast<std::uint32_t>(static_cast<const XIRawEvent*>(cookie->data)->detail));
      }
      XFreeEventData(display_.get(), cookie);
      break;
    }
    default:
      break;
  }
}

void X11GrabThread::run() {
  set_current_thread_name("x11-grabs");
  Display* d = display_.get();
  while (true) {
    std::deque<std::packaged_task<Result<>()>> work;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      // Taken over as a whole so the tasks run without mutex_; threads that post meanwhile are not
      // held up by round trips to the server.
      work.swap(queue_);
    }
    for (auto& task : work) task();
    // Emptied before the sleep, since events Xlib has already read no longer show on the
    // connection's socket. XPending also flushes requests still in the buffer.
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      handle_event(event);
    }
    wakeup_.wait(d);
  }
}

}  // namespace murmurpad::platform::x11
