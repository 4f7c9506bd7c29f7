// What the keyboard and mouse event taps need of the platform: a way to take chosen keys and
// mouse buttons away from the application in front, deciding per event whether it is swallowed
// or passed on. The X11 input hub provides it with passive grabs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "runtime/result.hpp"

namespace murmurpad::input {

enum class TapKey { Return, KeypadEnter, Escape, Other };

// A key press seen by the keyboard tap. `interceptable` is true when the tap holds the key and
// its verdict decides where the press goes; other presses are only observed.
struct KeyTapEvent {
  TapKey key = TapKey::Other;
  std::uint32_t key_code = 0;
  bool interceptable = false;
};

// A press or release of a mouse button the mouse tap holds (X11 numbering: 2 middle, 8 back,
// 9 forward).
struct ButtonTapEvent {
  std::uint32_t button = 0;
  bool is_press = false;
};

enum class TapVerdict { Pass, Swallow };

using KeyTapCallback = std::function<TapVerdict(const KeyTapEvent&)>;
using ButtonTapCallback = std::function<TapVerdict(const ButtonTapEvent&)>;

class EventTapBackend {
 public:
  virtual ~EventTapBackend() = default;

  // Starts delivering key presses to `callback` on the tap's own thread.
  virtual Result<> start_keyboard(KeyTapCallback callback) = 0;
  // Which keys the tap holds from now on. Never waits: callers may hold locks that the tap
  // callback takes.
  virtual void intercept_keys(bool enter, bool escape) = 0;
  virtual void stop_keyboard() = 0;

  virtual Result<> start_mouse(ButtonTapCallback callback) = 0;
  // The buttons the tap holds from now on; never waits.
  virtual void intercept_buttons(std::set<std::uint32_t> buttons) = 0;
  virtual void stop_mouse() = 0;
};

// Installed once at start-up (false when one is already installed). Until then, and on a
// desktop without X11, every operation answers "Platform not supported".
bool install_event_tap_backend(std::shared_ptr<EventTapBackend> backend);
EventTapBackend& event_tap_backend();

}  // namespace murmurpad::input
