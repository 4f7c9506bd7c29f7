/*
 * Connects the application's input interfaces to three X11 workers: a raw listener, the grab
 * thread and a query connection. install_x11_input_hooks() starts all three, puts them into one
 * process-wide hub and then installs small adapters for the interfaces. The adapters keep no
 * pointer to a worker: they look it up in the hub under the shared lock at each call. After
 * stop_x11_input_hooks() they therefore fail or do nothing instead of reaching a destroyed worker.
 */
#include "platform/linux/x11/x11_input_hub.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "input/caps_lock_device.hpp"
#include "input/event_tap_backend.hpp"
#include "input/key_listener_facility.hpp"
#include "input/keyboard_simulator.hpp"
#include "input/shortcut_registration_plugin.hpp"
#include "log/log.hpp"
#include "platform/linux/x11/x11_grab_thread.hpp"
#include "platform/linux/x11/x11_keyboard_simulator.hpp"
#include "platform/linux/x11/x11_log.hpp"
#include "platform/linux/x11/x11_query_connection.hpp"
#include "platform/linux/x11/x11_raw_listener.hpp"
#include "platform/linux/x11/x11_shortcut_text.hpp"

namespace murmurpad::platform::x11 {
namespace {

// The hub's parts; all null after stop_x11_input_hooks. Operations hold the lock shared, the stop
// holds it exclusively.
struct Hub {
  std::shared_mutex mutex;
  std::unique_ptr<X11RawListener> raw;
  std::unique_ptr<X11GrabThread> grabs;
  std::unique_ptr<X11QueryConnection> queries;
};

constexpr const char* kStopped = "Platform not supported";

// Never destroyed: at exit the threads may still be delivering events to code that is gone.
Hub& hub() {
  static Hub* instance = new Hub;
  return *instance;
}

class HubKeyListenerFacility final : public input::KeyListenerFacility {
 public:
  Result<> listen(input::RawInputCallback callback, bool keyboard_only) override {
    std::shared_lock lock(hub().mutex);
    if (!hub().raw) return fail(kStopped);
    hub().raw->set_input_callback(std::move(callback), keyboard_only);
    return {};
  }
  // Empty both after the stop and when the query gives no answer, so a caller cannot take either
  // for "no modifier is down". Super is reported as command and Alt as option.
  std::optional<input::ModifierFlags> physical_modifiers() override {
    std::shared_lock lock(hub().mutex);
    if (!hub().queries) return std::nullopt;
    std::optional<PhysicalModifiers> keys = hub().queries->physical_modifiers();
    if (!keys) return std::nullopt;
    return input::ModifierFlags{.command = keys->super,
                                .option = keys->alt,
                                .shift = keys->shift,
                                .control = keys->control};
  }
};

// Split over two workers: key presses come from the raw listener, while the lock state and the LED
// go through the query connection.
class HubCapsLockDevice final : public input::CapsLockDevice {
 public:
  Result<> watch_key(std::function<void(bool)> on_key) override {
    std::shared_lock lock(hub().mutex);
    if (!hub().raw) return fail(kStopped);
    hub().raw->set_caps_lock_callback(std::move(on_key));
    return {};
  }
  Result<> clear_lock() override {
    std::shared_lock lock(hub().mutex);
    if (!hub().queries) return fail(kStopped);
    return hub().queries->clear_caps_lock();
  }
  Result<bool> read_led() override {
    std::shared_lock lock(hub().mutex);
    if (!hub().queries) return fail(kStopped);
    return hub().queries->read_caps_lock_led();
  }
  Result<> set_led(bool on) override {
    std::shared_lock lock(hub().mutex);
    if (!hub().queries) return fail(kStopped);
    return hub().queries->set_caps_lock_led(on);
  }
};

class HubEventTapBackend final : public input::EventTapBackend {
 public:
  // Stores the callback only. Presses are reported to it from now on, but it can hold none back
  // until intercept_keys() asks for keys.
  Result<> start_keyboard(input::KeyTapCallback callback) override {
    std::shared_lock lock(hub().mutex);
    if (!hub().grabs) return fail(kStopped);
    hub().grabs->set_key_tap(std::move(callback));
    return {};
  }
  void intercept_keys(bool enter, bool escape) override {
    std::shared_lock lock(hub().mutex);
    if (hub().grabs) hub().grabs->intercept_keys(enter, escape);
  }
  void stop_keyboard() override {
    std::shared_lock lock(hub().mutex);
    if (!hub().grabs) return;
    // The ungrab is only queued, while the callback below goes at once. A press in between finds
    // no callback and is replayed, or handled as a shortcut if it is one.
    hub().grabs->intercept_keys(false, false);
    hub().grabs->set_key_tap(nullptr);
  }
  Result<> start_mouse(input::ButtonTapCallback callback) override {
    std::shared_lock lock(hub().mutex);
    if (!hub().grabs) return fail(kStopped);
    hub().grabs->set_button_tap(std::move(callback));
    return {};
  }
  void intercept_buttons(std::set<std::uint32_t> buttons) override {
    std::shared_lock lock(hub().mutex);
    if (hub().grabs) hub().grabs->intercept_buttons(std::move(buttons));
  }
  void stop_mouse() override {
    std::shared_lock lock(hub().mutex);
    if (!hub().grabs) return;
    hub().grabs->intercept_buttons({});
    hub().grabs->set_button_tap(nullptr);
  }
};

// Keeps the text of each registered shortcut, because the grab thread knows only key symbol and
// modifiers and the handler is to get the text back.
class HubShortcutPlugin final : public input::GlobalShortcutPlugin {
 public:
  // Needs no worker, so it also works after the stop.
  Result<input::GlobalShortcut> parse(std::string_view text) const override {
    auto grab = parse_shortcut_text(text);
    if (!grab) return fail(std::move(grab.error()));
    return input::GlobalShortcut{std::string(text), grab->modifiers, grab->keysym};
  }
  Result<> register_shortcut(const input::GlobalShortcut& shortcut) override {
    ShortcutGrab grab = grab_of(shortcut);
    std::shared_lock hub_lock(hub().mutex);
    if (!hub().grabs) return fail(kStopped);
    auto done = hub().grabs->grab_shortcut(grab);
    if (done) {
      std::lock_guard lock(mutex_);
      // Recorded only after the grab succeeded. Registering a held combination again also
      // succeeds, so a different spelling of it replaces the earlier text.
      texts_[grab] = shortcut.text;
    }
    return done;
  }
  Result<> unregister_shortcut(const input::GlobalShortcut& shortcut) override {
    ShortcutGrab grab = grab_of(shortcut);
    {
      // Released before the wait for the grab thread below. That thread takes mutex_ when it
      // reports a shortcut, so holding on to it here could make each wait for the other.
      std::lock_guard lock(mutex_);
      texts_.erase(grab);
    }
    std::shared_lock hub_lock(hub().mutex);
    if (!hub().grabs) return fail(kStopped);
    return hub().grabs->ungrab_shortcut(grab);
  }
  Result<> unregister_all() override {
    {
      std::lock_guard lock(mutex_);
      texts_.clear();
    }
    std::shared_lock hub_lock(hub().mutex);
    if (!hub().grabs) return fail(kStopped);
    return hub().grabs->ungrab_all_shortcuts();
  }
  void set_handler(input::ShortcutHandler handler) override {
    std::shared_lock hub_lock(hub().mutex);
    if (!hub().grabs) return;
    hub().grabs->set_shortcut_handler(
        [this, handler = std::move(handler)](ShortcutGrab grab, input::ShortcutState state) {
          if (!handler) return;
          input::GlobalShortcut shortcut{{}, grab.modifiers, grab.keysym};
          {
            std::lock_guard lock(mutex_);
            auto it = texts_.find(grab);
            // The text may be gone already, as unregister_shortcut() erases it before the grab is
            // dropped; such a press is still reported, with empty text.
            if (it != texts_.end()) shortcut.text = it->second;
          }
          handler(shortcut, state);
        });
  }

 private:
  // The reverse of parse(), which puts the key symbol into the shortcut's key.
  static ShortcutGrab grab_of(const input::GlobalShortcut& shortcut) {
    return ShortcutGrab{shortcut.key, shortcut.modifiers};
  }

  std::mutex mutex_;
  std::map<ShortcutGrab, std::string> texts_;
};

// A person's press of a shortcut's key lasts a few hundred milliseconds.
constexpr std::chrono::milliseconds kShortcutPressBound{1000};

// Holds the hub's lock while it waits, so a stop can be delayed by up to kShortcutPressBound.
// Returns at once when the hub is stopped.
void wait_for_shortcut_keys_up() {
  std::shared_lock lock(hub().mutex);
  if (hub().grabs) hub().grabs->wait_for_shortcut_keys_up(kShortcutPressBound);
}

// Starts the workers in local variables first: if a later one fails, the earlier ones are
// destroyed on return and the hub stays empty.
Result<> start_hub() {
  auto raw = X11RawListener::start();
  if (!raw) return fail(raw.error());
  auto grabs = X11GrabThread::start();
  if (!grabs) return fail(grabs.error());
  auto queries = X11QueryConnection::open();
  if (!queries) return fail(queries.error());
  {
    std::unique_lock lock(hub().mutex);
    hub().raw = std::move(*raw);
    hub().grabs = std::move(*grabs);
    hub().queries = std::move(*queries);
  }
  // Installed only after the hub is filled, so the first call through an adapter already finds its
  // worker.
  input::install_key_listener_facility(std::make_shared<HubKeyListenerFacility>());
  input::install_caps_lock_device(std::make_shared<HubCapsLockDevice>());
  input::install_event_tap_backend(std::make_shared<HubEventTapBackend>());
  input::install_global_shortcut_plugin(std::make_shared<HubShortcutPlugin>());
  input::install_keyboard_simulator_factory(
      [] { return create_x11_keyboard_simulator(wait_for_shortcut_keys_up); });
  log::info(kX11LogTarget, "X11 input hub started");
  return {};
}

}  // namespace

// Starts the hub at the first call only and answers every later one with that same result: a
// failure is not tried again, and a call after the stop does not restart it.
Result<> install_x11_input_hooks() {
  static const Result<> started = [] {
    auto result = start_hub();
    // This one error is left out of the log; the caller still receives it.
    if (!result && result.error() != "Platform not supported") {
      log::error(kX11LogTarget, "Keyboard and mouse hooks are unavailable: " + result.error());
    }
    return result;
  }();
  return started;
}

void sync_x11_input_hooks() {
  std::shared_lock lock(hub().mutex);
  if (!hub().grabs) return;
  // The outcome is dropped on purpose: the function returns nothing, so a timeout looks the same
  // to the caller as success.
  [[maybe_unused]] auto synced = hub().grabs->sync();
}

// The locals are declared outside the locked block so that they outlive the lock; they are
// destroyed in reverse order, queries first and the raw listener last. A second call moves null
// pointers and does nothing.
void stop_x11_input_hooks() {
  std::unique_ptr<X11RawListener> raw;
  std::unique_ptr<X11GrabThread> grabs;
  std::unique_ptr<X11QueryConnection> queries;
  {
    std::unique_lock lock(hub().mutex);
    raw = std::move(hub().raw);
    grabs = std::move(hub().grabs);
    queries = std::move(hub().queries);
  }
  // The threads end outside the lock: a callback running on them may still ask the hub.
}

}  // namespace murmurpad::platform::x11
