/*
 * Decides for each key press and mouse button event from the tap backend whether it goes on to
 * other programs or is swallowed and acted on here. Keys are taken only while the Enter or Escape
 * interception is on, buttons only while their source is in the intercept set. The enable and
 * disable functions switch atomic flags and pass changes to the backend as grabs; the callbacks
 * read the same flags. Two mutexes guard the trigger host and the mouse state. The start functions
 * must run before a callback takes anything.
 */
#include "input/event_tap.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "input/trigger_log.hpp"
#include "input/trigger_manager.hpp"
#include "log/log.hpp"

namespace murmurpad::input {
namespace {

constexpr std::string_view kKeyboardTarget =
    "murmurpad_speech_input::special_triggers::macos_keyboard_hook";
constexpr std::string_view kMouseTarget =
    "murmurpad_speech_input::special_triggers::macos_mouse_hook";
constexpr std::uint64_t kEnterInterceptionLimitMs = 10000;

// X11 button numbers of the mouse sources.
constexpr std::uint32_t kButtonMiddle = 2;
constexpr std::uint32_t kButtonBack = 8;
constexpr std::uint32_t kButtonForward = 9;

std::atomic<runtime::Clock*> tap_clock{nullptr};

std::atomic<bool> keyboard_hook_running{false};
std::atomic<bool> enter_interception_active{false};
// Wall time of the latest enable; 0 means no time is recorded, and then the time limit does not
// apply.
std::atomic<std::uint64_t> enter_interception_started_ms{0};
std::atomic<bool> escape_interception_active{false};

std::mutex keyboard_mutex;  // guards keyboard_host and keyboard_started
std::shared_ptr<TriggerHost> keyboard_host;
bool keyboard_started = false;

std::atomic<bool> mouse_hook_running{false};
// The mouse state, created by the first set_mouse_intercept_buttons.
struct MouseState {
  // Replaced as a whole by set_mouse_intercept_buttons and read by the callback for each event.
  std::set<TriggerSource> intercept_buttons;
  // Set by start_mouse_hook and reset by stop_trigger_hooks. Changed buttons go to the backend
  // only while it is true.
  bool started = false;
};
std::mutex mouse_mutex;
std::optional<MouseState> mouse_state;

// The pointer is used as set, so a clock given to set_event_tap_clock must outlive its use here.
runtime::Clock& clock() {
  runtime::Clock* chosen = tap_clock.load();
  return chosen ? *chosen : runtime::real_clock();
}

// Milliseconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t wall_ms() {
  auto since_epoch = clock().system_now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// The interception state as the backend must hold it.
void update_key_grabs() {
  event_tap_backend().intercept_keys(enter_interception_active, escape_interception_active);
}

// Translates trigger sources to X11 numbers: {MouseMiddle, MouseX2} becomes {2, 9}. Sources of
// other kinds add nothing.
std::set<std::uint32_t> button_numbers(const std::set<TriggerSource>& buttons) {
  std::set<std::uint32_t> numbers;
  for (const TriggerSource& source : buttons) {
    if (source.is(TriggerSourceKind::MouseMiddle)) numbers.insert(kButtonMiddle);
    if (source.is(TriggerSourceKind::MouseX1)) numbers.insert(kButtonBack);
    if (source.is(TriggerSourceKind::MouseX2)) numbers.insert(kButtonForward);
  }
  return numbers;
}

// Returns a shared pointer by value, so the host stays alive and is called without the mutex held.
std::shared_ptr<TriggerHost> host_for_tap() {
  std::lock_guard lock(keyboard_mutex);
  return keyboard_host;
}

}  // namespace

void set_event_tap_clock(runtime::Clock& chosen) {
  tap_clock = &chosen;
}

Result<> start_keyboard_hook(std::shared_ptr<TriggerHost> host) {
  {
    std::lock_guard lock(keyboard_mutex);
    // A second call changes nothing: the first host stays and the new one is dropped.
    if (keyboard_started) return {};
    keyboard_started = true;
    keyboard_host = std::move(host);
  }
  // Set before the backend starts, because the callback passes everything on while it is false.
  keyboard_hook_running = true;
  log::info(kKeyboardTarget,
            "🎯 [X11-KB] Keyboard hook started (Escape interception inactive by default)");
  if (auto started = event_tap_backend().start_keyboard(keyboard_tap_callback); !started) {
    log::error(kKeyboardTarget,
               "🎯 [X11-KB] Failed to start keyboard interception: " + started.error());
  }
  return {};
}

// Not a plain getter: it ends an interception that has run past its limit, so a forgotten one does
// not hold the Enter key for good. keyboard_tap_callback asks here for other keys too, so any such
// press can trigger the release.
bool is_enter_interception_active() {
  if (!enter_interception_active) return false;
  const std::uint64_t started = enter_interception_started_ms;
  if (started == 0) return true;
  const std::uint64_t now = wall_ms();
  // A wall clock set back would make the unsigned difference wrap to a huge number; it counts as 0
  // instead. An elapsed time of 10000 ms is still active, 10001 releases the key.
  const std::uint64_t elapsed = now > started ? now - started : 0;
  if (elapsed <= kEnterInterceptionLimitMs) return true;
  log::warn(kKeyboardTarget, "⏎ [X11-KB] Enter key interception auto-released due to timeout (" +
                                 std::to_string(elapsed) + "ms elapsed)");
  disable_enter_interception();
  return false;
}

void enable_enter_interception() {
  const bool was_active = enter_interception_active.exchange(true);
  // Renewed even when the interception was already on, so each enable restarts the limit; the
  // grabs are updated only on a real change.
  enter_interception_started_ms = wall_ms();
  if (!was_active) {
    log::info(kKeyboardTarget, "⏎ [X11-KB] Enter key interception enabled (grab mode, timeout=" +
                                   std::to_string(kEnterInterceptionLimitMs) + " ms)");
    update_key_grabs();
  }
}

void disable_enter_interception() {
  const bool was_active = enter_interception_active.exchange(false);
  enter_interception_started_ms = 0;
  if (was_active) {
    log::info(kKeyboardTarget, "⏎ [X11-KB] Enter key interception disabled");
    update_key_grabs();
  }
}

void enable_escape_interception() {
  if (!escape_interception_active.exchange(true)) {
    log::info(kKeyboardTarget, "🎯 [X11-KB] Escape key interception enabled");
    update_key_grabs();
  }
}

void disable_escape_interception() {
  if (escape_interception_active.exchange(false)) {
    log::info(kKeyboardTarget, "🎯 [X11-KB] Escape key interception disabled");
    update_key_grabs();
  }
}

// Escape is looked at first and takes effect only while its interception is on. What is left is
// checked for Return and keypad Enter; other keys pass. A taken key is swallowed even when no
// trigger manager or host is there to act on it.
TapVerdict keyboard_tap_callback(const KeyTapEvent& event) {
  if (!keyboard_hook_running) return TapVerdict::Pass;
  if (event.key == TapKey::Escape && event.interceptable && escape_interception_active) {
    log::info(kKeyboardTarget,
              "🎯 [X11-KB] Escape key detected - intercepting and triggering cancellation");
    std::shared_ptr<TriggerHost> host = host_for_tap();
    if (!trigger_manager() || !host) return TapVerdict::Swallow;
    // With a recording to cancel, the interception stays on here; with an idle host it is switched
    // off, so the next Escape reaches the other programs.
    if (host->is_busy()) {
      host->cancel_recording();
    } else {
      disable_escape_interception();
    }
    return TapVerdict::Swallow;
  }
  const bool active = is_enter_interception_active();
  if (event.key != TapKey::Return && event.key != TapKey::KeypadEnter) return TapVerdict::Pass;
  const std::string code = std::to_string(event.key_code);
  log::info(kKeyboardTarget, "⏎ [X11-KB] Enter key pressed (keycode=" + code +
                                 "), intercept_active=" + bool_text(active) +
                                 ", hook_running=" + bool_text(keyboard_hook_running));
  // A press the tap does not hold (its grab is not in place yet) cannot be taken.
  if (!active || !event.interceptable) return TapVerdict::Pass;
  log::info(kKeyboardTarget, "⏎ [X11-KB] Enter key (keycode=" + code +
                                 ") detected - intercepting and triggering accept");
  std::shared_ptr<TriggerHost> host = host_for_tap();
  if (!trigger_manager() || !host) return TapVerdict::Swallow;
  host->emit_enter_key_pressed();
  // One accept uses up the interception, so the next Enter goes to the application again.
  disable_enter_interception();
  return TapVerdict::Swallow;
}

// Stores the new set and starts the hook when it is first needed: by a first set that is not
// empty, or by one that follows an empty set while the hook is not running. While the hook is
// started, the backend gets each new set at once, an empty one included.
void set_mouse_intercept_buttons(const std::set<TriggerSource>& buttons) {
  bool start = false;
  {
    std::lock_guard lock(mouse_mutex);
    if (!mouse_state) {
      mouse_state.emplace();
      mouse_state->intercept_buttons = buttons;
      start = !buttons.empty();
    } else {
      const bool was_empty = mouse_state->intercept_buttons.empty();
      mouse_state->intercept_buttons = buttons;
      log::info(kMouseTarget,
                "🎯 [X11] Updated mouse intercept buttons: " + bracketed_log_names(buttons));
      start = !buttons.empty() && was_empty && !mouse_hook_running;
    }
    if (mouse_state->started) event_tap_backend().intercept_buttons(button_numbers(buttons));
  }
  // start_mouse_hook locks mouse_mutex itself, so the start happens after the block above has
  // released it.
  if (!start) return;
  if (auto started = start_mouse_hook(); !started) {
    log::error(kMouseTarget, "🎯 [X11] Failed to start mouse hook: " + started.error());
  }
}

Result<> start_mouse_hook() {
  std::set<std::uint32_t> numbers;
  {
    std::lock_guard lock(mouse_mutex);
    // Does nothing without buttons or when already started, and reports success for both.
    if (!mouse_state || mouse_state->started || mouse_state->intercept_buttons.empty()) return {};
    mouse_state->started = true;
    numbers = button_numbers(mouse_state->intercept_buttons);
  }
  mouse_hook_running = true;
  if (auto started = event_tap_backend().start_mouse(mouse_tap_callback); !started) {
    return started;
  }
  event_tap_backend().intercept_buttons(std::move(numbers));
  log::info(kMouseTarget, "🎯 [X11] Mouse hook started, intercepting mouse buttons");
  return {};
}

// Maps the button back to its trigger source. Button 8 becomes MouseX1; if that is in the set, the
// manager gets the press and later the release, and both are swallowed. Buttons outside the set
// pass.
TapVerdict mouse_tap_callback(const ButtonTapEvent& event) {
  if (!mouse_hook_running) return TapVerdict::Pass;
  std::optional<TriggerSource> source;
  switch (event.button) {
    case kButtonMiddle:
      source = TriggerSource(TriggerSourceKind::MouseMiddle);
      break;
    case kButtonBack:
      source = TriggerSource(TriggerSourceKind::MouseX1);
      break;
    case kButtonForward:
      source = TriggerSource(TriggerSourceKind::MouseX2);
      break;
    default:
      return TapVerdict::Pass;
  }
  {
    std::lock_guard lock(mouse_mutex);
    // The lock ends with this block, so the manager is called without it and may change the
    // buttons from its handler.
    if (!mouse_state || !mouse_state->intercept_buttons.contains(*source)) return TapVerdict::Pass;
  }
  std::shared_ptr<TriggerManager> manager = trigger_manager();
  if (manager) manager->handle_trigger_event(*source, event.is_press);
  return TapVerdict::Swallow;
}

// The running flags drop before the backend is stopped, so an event arriving in between passes on.
// The button set is kept, which lets start_mouse_hook start again with it.
void stop_trigger_hooks() {
  mouse_hook_running = false;
  {
    std::lock_guard lock(mouse_mutex);
    if (mouse_state) mouse_state->started = false;
  }
  event_tap_backend().stop_mouse();
  log::info(kMouseTarget, "🎯 [X11] Mouse hook stopped");
  keyboard_hook_running = false;
  escape_interception_active = false;
  enter_interception_active = false;
  event_tap_backend().stop_keyboard();
  log::info(kKeyboardTarget, "🎯 [X11-KB] Keyboard hook stopped");
}

}  // namespace murmurpad::input
