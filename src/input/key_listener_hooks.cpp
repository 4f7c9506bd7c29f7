// The slots of the platform hooks (key_listener_facility.hpp, caps_lock_device.hpp,
// event_tap_backend.hpp, shortcut_registration_plugin.hpp, keyboard_simulator.hpp) and what they
// answer while nothing is installed.
#include "input/caps_lock_device.hpp"
#include "input/event_tap_backend.hpp"
#include "input/key_listener_facility.hpp"
#include "input/keyboard_simulator.hpp"
#include "input/shortcut_registration_plugin.hpp"
#include "runtime/set_once.hpp"

namespace murmurpad::input {
namespace {

constexpr const char* kUnsupported = "Platform not supported";

// Answers until a facility is installed. The error from `listen` ends up in the log of
// `KeyListener::start`, and the absent modifier state makes `listener_watchdog_check` return
// false, so no restart is attempted.
class NoKeyListenerFacility final : public KeyListenerFacility {
 public:
  Result<> listen(RawInputCallback, bool) override { return fail(kUnsupported); }
  std::optional<ModifierFlags> physical_modifiers() override { return std::nullopt; }
};

class NoCapsLockDevice final : public CapsLockDevice {
 public:
  // Each operation fails instead of returning a default, so a caller can tell an unsupported
  // device from a lamp that is off.
  Result<> watch_key(std::function<void(bool)>) override { return fail(kUnsupported); }
  Result<> clear_lock() override { return fail(kUnsupported); }
  Result<bool> read_led() override { return fail(kUnsupported); }
  Result<> set_led(bool) override { return fail(kUnsupported); }
};

class NoEventTapBackend final : public EventTapBackend {
 public:
  // The two start calls carry the error; the void operations have no way to report one and do
  // nothing.
  Result<> start_keyboard(KeyTapCallback) override { return fail(kUnsupported); }
  void intercept_keys(bool, bool) override {}
  void stop_keyboard() override {}
  Result<> start_mouse(ButtonTapCallback) override { return fail(kUnsupported); }
  void intercept_buttons(std::set<std::uint32_t>) override {}
  void stop_mouse() override {}
};

// Parses nothing, so every shortcut goes to the key listener, which reports the platform's
// reason itself.
class NoGlobalShortcutPlugin final : public GlobalShortcutPlugin {
 public:
  Result<GlobalShortcut> parse(std::string_view) const override { return fail(kUnsupported); }
  Result<> register_shortcut(const GlobalShortcut&) override { return fail(kUnsupported); }
  Result<> unregister_shortcut(const GlobalShortcut&) override { return fail(kUnsupported); }
  // Succeeds, unlike its neighbours: `register_shortcut` cannot succeed here, so there is nothing
  // left to remove.
  Result<> unregister_all() override { return {}; }
  // The handler is dropped, since no shortcut can be registered that would call it.
  void set_handler(ShortcutHandler) override {}
};

// The installed hook, or the fallback while none is.
template <class Hook, class Fallback>
class Slot {
 public:
  bool install(std::shared_ptr<Hook> hook) { return installed_.set(std::move(hook)); }
  Hook& get() {
    // `get` yields a pointer to the stored shared_ptr, or null before installation, hence the two
    // dereferences below. The caller receives a plain reference without ownership. One obtained
    // before installation goes on naming the fallback, so fetch the hook anew for each use, as
    // KeyListenerPlatform does.
    const auto* slot = installed_.get();
    return slot ? **slot : fallback_;
  }

 private:
  runtime::SetOnce<std::shared_ptr<Hook>> installed_;
  Fallback fallback_;
};

// Each slot has its own fallback, so a platform may install some hooks and leave the others
// unsupported.
Slot<KeyListenerFacility, NoKeyListenerFacility> facility_slot;
Slot<CapsLockDevice, NoCapsLockDevice> caps_lock_slot;
Slot<EventTapBackend, NoEventTapBackend> event_tap_slot;
Slot<GlobalShortcutPlugin, NoGlobalShortcutPlugin> shortcut_slot;
// Holds a factory rather than a shared object, so it needs no Slot; `create_keyboard_simulator`
// handles the empty case itself.
runtime::SetOnce<KeyboardSimulatorFactory> simulator_factory;

}  // namespace

bool install_key_listener_facility(std::shared_ptr<KeyListenerFacility> facility) {
  return facility_slot.install(std::move(facility));
}
KeyListenerFacility& key_listener_facility() {
  return facility_slot.get();
}

bool install_caps_lock_device(std::shared_ptr<CapsLockDevice> device) {
  return caps_lock_slot.install(std::move(device));
}
CapsLockDevice& caps_lock_device() {
  return caps_lock_slot.get();
}

bool install_event_tap_backend(std::shared_ptr<EventTapBackend> backend) {
  return event_tap_slot.install(std::move(backend));
}
EventTapBackend& event_tap_backend() {
  return event_tap_slot.get();
}

bool install_global_shortcut_plugin(std::shared_ptr<GlobalShortcutPlugin> plugin) {
  return shortcut_slot.install(std::move(plugin));
}
GlobalShortcutPlugin& global_shortcut_plugin() {
  return shortcut_slot.get();
}

bool install_keyboard_simulator_factory(KeyboardSimulatorFactory factory) {
  return simulator_factory.set(std::move(factory));
}
Result<std::unique_ptr<KeyboardSimulator>> create_keyboard_simulator() {
  const auto* factory = simulator_factory.get();
  if (!factory) return fail(kUnsupported);
  // Runs the factory on every call and passes its error on unchanged.
  return (*factory)();
}

}  // namespace murmurpad::input
