/*
 * Binds the registered shortcuts in one portal session and turns the portal's signals into calls
 * of the application's handler. Each change of the set goes through rebind, which closes the
 * session, creates another with all shortcuts, and asks for a binding only if the portal does not
 * list them as bound already. Signals find their shortcut through Delivery, a copy with its own
 * lock that rebind fills. The keys the desktop reports, from a binding or from ShortcutsChanged,
 * go to publish, which stores them for the process and tells the listener.
 */
#include "platform/linux/portal/portal_shortcuts.hpp"

#include <X11/X.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "log/log.hpp"
#include "platform/linux/portal/portal_bus.hpp"
#include "platform/linux/x11/x11_shortcut_text.hpp"

namespace murmurpad::platform::portal {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLogTarget = "murmurpad::platform::linux::portal";
// The desktop may ask the user about the keys before it binds them.
constexpr auto kBindLimit = 120s;
constexpr auto kRequestLimit = 25s;
// The shortcut session's token: one session at a time, under the same name at every start.
constexpr const char* kSessionToken = "murmurpad_shortcuts";

// What the portal and the listener share, for the life of the process.
struct Assigned {
  // Guards both fields for short copies only; the listener is called after it is released.
  std::mutex mutex;
  std::vector<AssignedShortcut> shortcuts;
  std::function<void(std::vector<AssignedShortcut>)> listener;
};

Assigned& assigned() {
  static Assigned* instance = new Assigned;
  return *instance;
}

// The a(sa{sv}) list of a Response or a ShortcutsChanged signal.
std::vector<AssignedShortcut> assigned_of(GVariant* list) {
  std::vector<AssignedShortcut> shortcuts;
  // The format string of the loop below must match the list's type, so a missing list or one of
  // another type counts as no shortcuts.
  if (list == nullptr || !g_variant_is_of_type(list, G_VARIANT_TYPE("a(sa{sv})"))) return shortcuts;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  const gchar* id = nullptr;
  GVariant* properties = nullptr;
  // The id is borrowed from the list and copied into the result. Each pass gets a new reference to
  // the properties, which it hands to a Variant to hold.
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
    const Variant owned(properties);
    const Variant trigger = owned.member("trigger_description", G_VARIANT_TYPE_STRING);
    shortcuts.push_back(
        AssignedShortcut{id, trigger ? g_variant_get_string(trigger.get(), nullptr) : ""});
  }
  return shortcuts;
}

// Stores the list and calls the listener if it differs from the stored one; the comparison
// includes the order. During a rebinding this runs with the plug-in's mutex_ held, so a listener
// must not register or unregister shortcuts from its call.
void publish(std::vector<AssignedShortcut> shortcuts) {
  std::function<void(std::vector<AssignedShortcut>)> listener;
  std::vector<AssignedShortcut> before;
  {
    std::lock_guard lock(assigned().mutex);
    if (assigned().shortcuts == shortcuts) return;
    before = std::exchange(assigned().shortcuts, shortcuts);
    // The copy lets the listener run outside the lock, where it may call assigned_shortcuts()
    // without deadlock.
    listener = assigned().listener;
  }
  for (const AssignedShortcut& shortcut : shortcuts) {
    // Logs new and changed entries: if a shortcut goes from "Ctrl+A" to "Ctrl+B", its entry no
    // longer equals the earlier one and is logged. Removed shortcuts are not.
    if (std::find(before.begin(), before.end(), shortcut) != before.end()) continue;
    log::info(kLogTarget,
              "⌨️ The desktop binds " + shortcut.shortcut + " to «" + shortcut.trigger + "»");
  }
  if (listener) listener(std::move(shortcuts));
}

// Returns a floating reference, which the g_variant_new call that takes it as an argument
// consumes; the caller has nothing to free.
GVariant* options_with_token(const char* token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
  return g_variant_builder_end(&options);
}

// The shortcuts as the portal takes them: our text is the id, the key its preferred trigger.
GVariant* shortcut_list(const std::map<std::string, input::GlobalShortcut>& shortcuts) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const auto& [text, shortcut] : shortcuts) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description",
                          g_variant_new_string(("Murmurpad recording: " + text).c_str()));
    // A shortcut without a trigger text is still listed, just without a preferred key, and the
    // desktop may choose one.
    if (Result<std::string> trigger = portal_trigger_text(text)) {
      g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                            g_variant_new_string(trigger->c_str()));
    }
    // Adding the builder by pointer also ends it, so each pass needs a fresh one.
    g_variant_builder_add(&list, "(sa{sv})", text.c_str(), &properties);
  }
  return g_variant_builder_end(&list);
}

// Whether the desktop has every one of the shortcuts.
bool binds_all(const std::vector<AssignedShortcut>& assigned,
               const std::map<std::string, input::GlobalShortcut>& shortcuts) {
  for (const auto& [text, shortcut] : shortcuts) {
    bool found = false;
    for (const AssignedShortcut& entry : assigned) found = found || entry.shortcut == text;
    if (!found) return false;
  }
  return true;
}

class PortalShortcutPlugin final : public input::GlobalShortcutPlugin {
 public:
  // The text is kept exactly as given, since it serves as the map key and as the portal's id; the
  // modifiers and the keysym serve to compare keys.
  Result<input::GlobalShortcut> parse(std::string_view text) const override {
    auto grab = x11::parse_shortcut_text(text);
    if (!grab) return fail(std::move(grab.error()));
    return input::GlobalShortcut{std::string(text), grab->modifiers, grab->keysym};
  }

  Result<> register_shortcut(const input::GlobalShortcut& shortcut) override {
    std::lock_guard lock(mutex_);
    for (const auto& [text, bound] : shortcuts_) {
      // Two spellings of the same keys would be two ids for one key press, so the second is
      // refused. The same text again is accepted and replaces its entry.
      if (bound.same_keys(shortcut) && text != shortcut.text) return fail("already registered");
    }
    shortcuts_[shortcut.text] = shortcut;
    // The entry stays in the map when the rebinding fails, so the next change offers it to the
    // portal again.
    return rebind();
  }

  Result<> unregister_shortcut(const input::GlobalShortcut& shortcut) override {
    std::lock_guard lock(mutex_);
    // Removing an unknown shortcut succeeds and leaves the current session alone, sparing the
    // other shortcuts a new binding.
    if (shortcuts_.erase(shortcut.text) == 0) return {};
    return rebind();
  }

  Result<> unregister_all() override {
    std::lock_guard lock(mutex_);
    shortcuts_.clear();
    return rebind();
  }

  // Takes Delivery's lock and not mutex_, so setting a handler does not wait for a binding that is
  // waiting for the user.
  void set_handler(input::ShortcutHandler handler) override {
    std::lock_guard lock(handler_->mutex);
    handler_->handler = std::move(handler);
  }

 private:
  // The handler and the shortcuts of the session, as the bus's thread reads them.
  struct Delivery {
    std::mutex mutex;
    input::ShortcutHandler handler;
    std::string session;
    std::map<std::string, input::GlobalShortcut> shortcuts;
  };

  // A session whose binding is the shortcuts there are now: the portal binds once per session,
  // so a change closes the old session and binds all in a new one.
  Result<> rebind() {
    // The bus is connected once, and the subscriptions with it. They name no object path, so they
    // serve each later session without being made again.
    if (!bus_) {
      Result<std::shared_ptr<PortalBus>> bus = PortalBus::connect();
      if (!bus) return fail("Cannot reach the desktop portal: " + bus.error());
      bus_ = std::move(*bus);
      subscribe();
    }
    if (!session_.empty()) {
      bus_->send("org.freedesktop.portal.Session", "Close", nullptr, session_.c_str());
      session_.clear();
      std::lock_guard lock(handler_->mutex);
      // Until the new session is entered below, the callbacks find no matching session and drop
      // what arrives.
      handler_->session.clear();
    }
    // With nothing left to bind, closing the old session was the whole task; the published list is
    // emptied to match.
    if (shortcuts_.empty()) {
      publish({});
      return {};
    }
    Result<PortalResponse> created = bus_->request(
        kGlobalShortcutsInterface, "CreateSession",
        [&](const char* token) {
          GVariantBuilder options;
          g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
          g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
          g_variant_builder_add(&options, "{sv}", "session_handle_token",
                                g_variant_new_string(kSessionToken));
          // KDE Plasma 5.27 binds the shortcuts given here, with their preferred keys, under the
          // session's token: a token of our own keeps the user's choices over starts.
          g_variant_builder_add(&options, "{sv}", "shortcuts", shortcut_list(shortcuts_));
          return g_variant_new("(a{sv})", &options);
        },
        kRequestLimit);
    if (!created) {
      return fail("The desktop portal did not open a shortcut session: " + created.error());
    }
    if (created->code != PortalResponse::Code::Granted) {
      return fail("The desktop portal refused a shortcut session");
    }
    // The path follows from the token sent at creation, so it is not read from the response.
    const std::string session = bus_->session_path(kSessionToken);
    {
      std::lock_guard lock(handler_->mutex);
      // Set before the shortcuts are listed or bound, so that a signal arriving during those
      // requests already finds its session and shortcut.
      handler_->session = session;
      handler_->shortcuts = shortcuts_;
    }
    // Noted before the steps that may still fail: after a failure there, the next rebinding closes
    // this session first.
    session_ = session;

    // Bound already at the creation, the shortcuts are not bound again: Plasma 5.27 answers a
    // binding by opening its shortcut settings for the user.
    Result<PortalResponse> listed = bus_->request(
        kGlobalShortcutsInterface, "ListShortcuts",
        [&](const char* token) {
          return g_variant_new("(o@a{sv})", session.c_str(), options_with_token(token));
        },
        kRequestLimit);
    // A failed, refused or incomplete listing is no error; it leads on to the explicit binding of
    // the whole set.
    if (listed && listed->code == PortalResponse::Code::Granted) {
      const Variant list = listed->results.member("shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
      std::vector<AssignedShortcut> assigned_now = assigned_of(list.get());
      if (binds_all(assigned_now, shortcuts_)) {
        publish(std::move(assigned_now));
        return {};
      }
    }

    Result<PortalResponse> bound = bus_->request(
        kGlobalShortcutsInterface, "BindShortcuts",
        [&](const char* token) {
          return g_variant_new("(o@a(sa{sv})s@a{sv})", session.c_str(), shortcut_list(shortcuts_),
                               "", options_with_token(token));
        },
        kBindLimit);
    if (!bound) return fail("The desktop did not bind the shortcuts: " + bound.error());
    if (bound->code != PortalResponse::Code::Granted) {
      return fail("The desktop refused to bind the shortcuts");
    }
    const Variant list = bound->results.member("shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    // A response without the list publishes an empty one, and the binding still counts as
    // successful.
    publish(assigned_of(list.get()));
    return {};
  }

  void subscribe() {
    // Turns one signal into a handler call. The lambda holds Delivery rather than the plug-in
    // itself.
    const auto deliver = [delivery = handler_](GVariant* parameters, input::ShortcutState state) {
      const gchar* session = nullptr;
      const gchar* id = nullptr;
      guint64 timestamp = 0;
      GVariant* options = nullptr;
      // The two strings are borrowed from the parameters, while the options come as a reference of
      // their own that has to be released. The timestamp is read because the signature has it.
      g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, &timestamp, &options);
      g_variant_unref(options);
      input::ShortcutHandler handler;
      input::GlobalShortcut shortcut;
      {
        std::lock_guard lock(delivery->mutex);
        const auto it = delivery->shortcuts.find(id);
        // Ignores signals of another session and ids that are not in the current set.
        if (delivery->session != session || it == delivery->shortcuts.end()) return;
        shortcut = it->second;
        handler = delivery->handler;
      }
      // Called on copies after the lock is released, so the handler may itself call set_handler.
      if (handler) handler(shortcut, state);
    };
    bus_->subscribe(kGlobalShortcutsInterface, "Activated", nullptr,
                    [deliver](const char*, GVariant* parameters) {
                      deliver(parameters, input::ShortcutState::Pressed);
                    });
    bus_->subscribe(kGlobalShortcutsInterface, "Deactivated", nullptr,
                    [deliver](const char*, GVariant* parameters) {
                      deliver(parameters, input::ShortcutState::Released);
                    });
    bus_->subscribe(kGlobalShortcutsInterface, "ShortcutsChanged", nullptr,
                    [delivery = handler_](const char*, GVariant* parameters) {
                      const gchar* session = nullptr;
                      GVariant* list = nullptr;
                      g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &list);
                      const Variant owned(list);
                      {
                        std::lock_guard lock(delivery->mutex);
                        // The check needs the lock, but publishing takes another one and calls the
                        // listener, so this lock ends first.
                        if (delivery->session != session) return;
                      }
                      publish(assigned_of(owned.get()));
                    });
  }

  std::mutex mutex_;  // held across a rebinding: registrations come one after the other
  std::shared_ptr<PortalBus> bus_;
  std::string session_;
  std::map<std::string, input::GlobalShortcut> shortcuts_;
  std::shared_ptr<Delivery> handler_ = std::make_shared<Delivery>();
};

}  // namespace

// Builds the text in the fixed order of the table, whatever order the shortcut was written in. A
// grab with ControlMask (4) and Mod1Mask (8) has modifiers 12, which gives "CTRL+ALT+", and the
// name of the key follows, such as "space".
Result<std::string> portal_trigger_text(std::string_view shortcut) {
  auto grab = x11::parse_shortcut_text(shortcut);
  if (!grab) return fail(std::move(grab.error()));
  std::string text;
  const std::pair<unsigned, const char*> modifiers[] = {
      {ControlMask, "CTRL"}, {Mod1Mask, "ALT"}, {ShiftMask, "SHIFT"}, {Mod4Mask, "LOGO"}};
  for (const auto& [mask, name] : modifiers) {
    if ((grab->modifiers & mask) != 0) text += std::string(name) + "+";
  }
  char name[64] = {};
  // The result is the length of the name, or -1 for an invalid keysym; neither a failure nor an
  // empty name makes a usable trigger.
  if (xkb_keysym_get_name(static_cast<xkb_keysym_t>(grab->keysym), name, sizeof name) <= 0) {
    return fail("no name for the key of " + std::string(shortcut));
  }
  return text + name;
}

Result<> global_shortcuts_offered() {
  Result<std::shared_ptr<PortalBus>> bus = PortalBus::connect();
  if (!bus) return fail("Cannot reach the desktop portal: " + bus.error());
  if ((*bus)->version(kGlobalShortcutsInterface) == 0) {
    return fail("The desktop portal offers no global shortcuts (GlobalShortcuts)");
  }
  // The portal names the interface whether or not the desktop's back end has it (GNOME before
  // 48 has not): a session of trial tells.
  const std::string token = (*bus)->next_token();
  Result<PortalResponse> created = (*bus)->request(
      kGlobalShortcutsInterface, "CreateSession",
      [&](const char* handle_token) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(handle_token));
        g_variant_builder_add(&options, "{sv}", "session_handle_token",
                              g_variant_new_string(token.c_str()));
        return g_variant_new("(a{sv})", &options);
      },
      kRequestLimit);
  // A failed request and a refused one mean the same here: shortcuts cannot be had from this
  // desktop.
  if (!created || created->code != PortalResponse::Code::Granted) {
    return fail("The desktop's portal back end has no global shortcuts");
  }
  (void)(*bus)->call("org.freedesktop.portal.Session", "Close", nullptr, kRequestLimit,
                     (*bus)->session_path(token).c_str());
  return {};
}

std::shared_ptr<input::GlobalShortcutPlugin> create_portal_shortcut_plugin() {
  return std::make_shared<PortalShortcutPlugin>();
}

std::vector<AssignedShortcut> assigned_shortcuts() {
  std::lock_guard lock(assigned().mutex);
  return assigned().shortcuts;
}

// Replaces any earlier listener and does not call the new one with the current list; what is
// already assigned has to be read with assigned_shortcuts().
void set_assigned_shortcuts_listener(std::function<void(std::vector<AssignedShortcut>)> listener) {
  std::lock_guard lock(assigned().mutex);
  assigned().listener = std::move(listener);
}

}  // namespace murmurpad::platform::portal
