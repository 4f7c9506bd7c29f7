/*
 * Talks to the desktop portal over a private D-Bus connection. Method calls block the calling
 * thread, while signals are dispatched by a GLib main loop on the bus's own thread, where
 * on_bus_thread also makes and removes the subscriptions. request joins the two: it subscribes to
 * the answer, makes the call and sleeps until the signal's callback wakes it. It must therefore
 * not be used inside a signal handler, where it would block the thread that delivers its answer;
 * nor may the last reference to the bus be dropped there, since the destructor joins that thread.
 */
#include "platform/linux/portal/portal_bus.hpp"

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <utility>

namespace murmurpad::platform::portal {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// Takes over the error and frees it once the message is copied.
std::string error_text(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

int timeout_of(std::chrono::milliseconds limit) {
  return static_cast<int>(limit.count());
}

}  // namespace

// The type check comes first because the lookup is defined for dictionaries only. The lookup
// returns a reference of its own, or null, and the new Variant takes it over.
Variant Variant::member(const char* key, const GVariantType* type) const {
  if (value_ == nullptr || !g_variant_is_of_type(value_, G_VARIANT_TYPE_VARDICT)) return {};
  return Variant(g_variant_lookup_value(value_, key, type));
}

// Its address is handed to GLib as callback data, so each one is held by a unique_ptr and stays in
// place when the vector grows.
struct PortalBus::Subscription {
  SignalHandler handler;
  guint id = 0;
};

Result<std::shared_ptr<PortalBus>> PortalBus::connect() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) return fail(error_text(error));
  // g_bus_get_sync would give the connection the process shares; this one can be closed in the
  // destructor without cutting off its other users.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (connection == nullptr) return fail(error_text(error));
  // Losing the session bus then leaves the process running, and closed() reports it.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return std::shared_ptr<PortalBus>(new PortalBus(connection));
}

PortalBus::PortalBus(GDBusConnection* connection)
    : connection_(connection),
      context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)) {
  // Object paths allow neither a colon nor a dot, so the name is rewritten. This happens before
  // the thread starts, and the result is only read afterwards.
  std::string name = g_dbus_connection_get_unique_name(connection_);
  if (!name.empty() && name.front() == ':') name.erase(0, 1);
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  sender_ = name;
  thread_ = std::thread([this] {
    // GLib delivers a signal to the context that was the thread default when it was subscribed to;
    // without this push the callbacks would not run in this loop.
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

PortalBus::~PortalBus() {
  // The order matters: unsubscribing needs the running loop, and waiting for it also ensures that
  // the loop has started, as a quit before the start would be lost. After the join no handler can
  // run while the members are destroyed.
  on_bus_thread([this] {
    for (const auto& subscription : subscriptions_) {
      g_dbus_connection_signal_unsubscribe(connection_, subscription->id);
    }
  });
  g_main_loop_quit(loop_);
  thread_.join();
  // Closing the connection ends the portal's sessions of ours.
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

// The job and whatever `work` captures by reference live on the caller's stack, which is why this
// waits for the end. When called on the bus's thread, GLib runs the work at once instead of
// queueing it, so the wait does not block.
void PortalBus::on_bus_thread(const std::function<void()>& work) {
  struct Job {
    const std::function<void()>* work;
    std::promise<void> done;
  } job{&work, {}};
  std::future<void> done = job.done.get_future();
  g_main_context_invoke(
      context_,
      [](gpointer data) -> gboolean {
        auto* posted = static_cast<Job*>(data);
        (*posted->work)();
        posted->done.set_value();
        return G_SOURCE_REMOVE;
      },
      &job);
  done.wait();
}

std::uint32_t PortalBus::version(const char* interface) {
  Result<Variant> reply =
      call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, "version"));
  if (!reply) return 0;
  GVariant* boxed = nullptr;
  // The "v" format hands out a new reference to the inner value, which the Variant below releases.
  g_variant_get(reply->get(), "(v)", &boxed);
  const Variant value(boxed);
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) return 0;
  return g_variant_get_uint32(value.get());
}

// GLib consumes floating `parameters`, so callers pass a fresh g_variant_new result and do not
// release it.
Result<Variant> PortalBus::call(const char* interface, const char* method, GVariant* parameters,
                                std::chrono::milliseconds limit, const char* path) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, kPortalName, path != nullptr ? path : kPortalPath, interface, method, parameters,
      nullptr, G_DBUS_CALL_FLAGS_NONE, timeout_of(limit), nullptr, &error);
  if (reply == nullptr) return fail(error_text(error));
  return Variant(reply);
}

void PortalBus::send(const char* interface, const char* method, GVariant* parameters,
                     const char* path) {
  // Without a callback GLib asks for no reply, so an error of the portal goes unnoticed.
  g_dbus_connection_call(connection_, kPortalName, path, interface, method, parameters, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void PortalBus::subscribe(const char* interface, const char* member, const char* path,
                          SignalHandler handler) {
  auto subscription = std::make_unique<Subscription>();
  subscription->handler = std::move(handler);
  Subscription* target = subscription.get();
  // The id and the list are written on the bus's thread, where the destructor also reads them, so
  // the list needs no lock.
  on_bus_thread([&] {
    target->id = g_dbus_connection_signal_subscribe(
        connection_, kPortalName, interface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar* object, const gchar*, const gchar*,
           GVariant* parameters,
           gpointer data) { static_cast<Subscription*>(data)->handler(object, parameters); },
        target, nullptr);
    subscriptions_.push_back(std::move(subscription));
  });
}

// The atomic counter gives concurrent callers different tokens: "murmurpad1", then "murmurpad2".
std::string PortalBus::next_token() {
  return "murmurpad" + std::to_string(++tokens_);
}

// For sender "1_42" and token "murmurpad1" this ends in "/session/1_42/murmurpad1".
std::string PortalBus::session_path(const std::string& token) const {
  return std::string(kPortalPath) + "/session/" + sender_ + "/" + token;
}

// Success means that a Response came, not that it was granted: Cancelled and Ended are returned as
// values too, so the caller has to check the code.
Result<PortalResponse> PortalBus::request(
    const char* interface, const char* method,
    const std::function<GVariant*(const char* token)>& make_parameters,
    std::chrono::milliseconds limit) {
  struct Waiter {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<PortalResponse> response;
  };
  // Shared between this call and the subscription, because GLib may free the callback's data only
  // after this function has returned.
  auto waiter = std::make_shared<Waiter>();
  const std::string token = next_token();
  // The portal forms the request's path from the sender and the token, so it is known before the
  // call is made.
  const std::string path = std::string(kPortalPath) + "/request/" + sender_ + "/" + token;
  // Subscribed before the call, so that an answer as quick as the call's reply is not missed.
  guint id = 0;
  on_bus_thread([&] {
    id = g_dbus_connection_signal_subscribe(
        connection_, kPortalName, kRequestInterface, "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, gpointer data) {
          auto& answered = **static_cast<std::shared_ptr<Waiter>*>(data);
          guint32 code = 2;
          GVariant* results = nullptr;
          // The "@a{sv}" format yields a new reference, which the response's Variant takes over.
          g_variant_get(parameters, "(u@a{sv})", &code, &results);
          std::lock_guard lock(answered.mutex);
          answered.response =
              PortalResponse{static_cast<PortalResponse::Code>(code), Variant(results)};
          answered.changed.notify_all();
        },
        new std::shared_ptr<Waiter>(waiter),
        [](gpointer data) { delete static_cast<std::shared_ptr<Waiter>*>(data); });
  });
  // `limit` applies to the call and again to the wait below: with 10 s the two can take up to 20 s
  // together.
  Result<Variant> handle = call(interface, method, make_parameters(token.c_str()), limit);
  std::optional<PortalResponse> response;
  if (handle) {
    std::unique_lock lock(waiter->mutex);
    // The predicate covers a Response that arrived before the wait began, as well as spurious
    // wake-ups.
    waiter->changed.wait_for(lock, limit, [&] { return waiter->response.has_value(); });
    response = std::move(waiter->response);
  }
  // Done ahead of the returns below, so that failure and timeout also leave no subscription
  // behind.
  on_bus_thread([&] { g_dbus_connection_signal_unsubscribe(connection_, id); });
  if (!handle) return fail(handle.error());
  if (!response) {
    // The request is given up: the portal drops its dialog with it.
    send(kRequestInterface, "Close", nullptr, path.c_str());
    return fail(std::string(method) + " had no answer");
  }
  return std::move(*response);
}

}  // namespace murmurpad::platform::portal
