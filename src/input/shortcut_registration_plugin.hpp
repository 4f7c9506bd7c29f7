// The global-shortcut plug-in: registers key combinations such as "Control+Command+V" with the
// desktop, so that their presses and releases reach the shortcut handler whichever application
// has the focus. The X11 input hub provides it with key grabs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::input {

// A parsed shortcut: the text it came from and the platform's modifier mask and key.
struct GlobalShortcut {
  std::string text;
  std::uint32_t modifiers = 0;
  std::uint64_t key = 0;

  bool same_keys(const GlobalShortcut& other) const {
    return modifiers == other.modifiers && key == other.key;
  }
};

enum class ShortcutState { Pressed, Released };

// Runs on the plug-in's own thread for every press and release; must return quickly (hand the
// work to a task).
using ShortcutHandler = std::function<void(const GlobalShortcut&, ShortcutState)>;

class GlobalShortcutPlugin {
 public:
  virtual ~GlobalShortcutPlugin() = default;

  // "Mod+…+Key": modifiers Shift, Control (Ctrl), Alt (Option), Super (Command, Cmd, Meta) and
  // exactly one key, last. Fails with the parser's reason for anything else: a bare modifier, a
  // mouse button, a double tap.
  virtual Result<GlobalShortcut> parse(std::string_view text) const = 0;
  // Fails with "already registered" when another application holds the combination.
  virtual Result<> register_shortcut(const GlobalShortcut& shortcut) = 0;
  virtual Result<> unregister_shortcut(const GlobalShortcut& shortcut) = 0;
  virtual Result<> unregister_all() = 0;
  virtual void set_handler(ShortcutHandler handler) = 0;
};

// Installed once at start-up (false when one is already installed). Until then, and on a
// desktop without X11, every operation answers "Platform not supported".
bool install_global_shortcut_plugin(std::shared_ptr<GlobalShortcutPlugin> plugin);
GlobalShortcutPlugin& global_shortcut_plugin();

}  // namespace murmurpad::input
