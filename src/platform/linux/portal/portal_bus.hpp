// Our client of the desktop portal (org.freedesktop.portal.Desktop on the session bus): a private
// connection whose signals are delivered on a thread of its own, the `version` of an interface,
// and the portal's requests, which answer through a Response signal on an object of their own.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::platform::portal {

// An owned GVariant reference: it takes over the reference it is given (a floating one made full).
class Variant {
 public:
  Variant() = default;
  explicit Variant(GVariant* value)
      : value_(value != nullptr ? g_variant_take_ref(value) : nullptr) {}
  Variant(const Variant& other) : value_(other.value_ ? g_variant_ref(other.value_) : nullptr) {}
  Variant& operator=(Variant other) {
    std::swap(value_, other.value_);
    return *this;
  }
  ~Variant() {
    if (value_ != nullptr) g_variant_unref(value_);
  }
  GVariant* get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }

  // The member of an a{sv} dictionary, null when it is missing or of another type.
  Variant member(const char* key, const GVariantType* type) const;

 private:
  GVariant* value_ = nullptr;
};

// A portal request's answer: the Response signal's code and results.
struct PortalResponse {
  enum class Code : std::uint32_t { Granted = 0, Cancelled = 1, Ended = 2 };
  Code code = Code::Ended;
  Variant results;  // a{sv}
};

class PortalBus {
 public:
  // Connects to the session bus; fails with the connection's reason.
  static Result<std::shared_ptr<PortalBus>> connect();
  ~PortalBus();
  PortalBus(const PortalBus&) = delete;
  PortalBus& operator=(const PortalBus&) = delete;

  // Whether the connection ended (the session bus went away): a new bus is needed then.
  bool closed() const { return g_dbus_connection_is_closed(connection_) != FALSE; }

  // The interface's `version` property on the portal's object, 0 when it does not offer it.
  std::uint32_t version(const char* interface);

  // Calls `method` of `interface` with the parameters `make_parameters` builds around the
  // handle_token it is given (in the options), and waits up to `limit` for the request's Response.
  Result<PortalResponse> request(const char* interface, const char* method,
                                 const std::function<GVariant*(const char* token)>& make_parameters,
                                 std::chrono::milliseconds limit);

  // A method call without a request object, on the portal's object or `path`; its reply, or the
  // error's message. The portal handles calls on threads of its own: events that must keep their
  // order each wait for their reply.
  Result<Variant> call(const char* interface, const char* method, GVariant* parameters,
                       std::chrono::milliseconds limit = std::chrono::seconds(10),
                       const char* path = nullptr);
  // The same without waiting for the reply.
  void send(const char* interface, const char* method, GVariant* parameters, const char* path);

  // Delivers `member` signals of `interface` (from the portal, on `path` when not null) to
  // `handler` on the bus's own thread, until the bus ends.
  using SignalHandler = std::function<void(const char* path, GVariant* parameters)>;
  void subscribe(const char* interface, const char* member, const char* path,
                 SignalHandler handler);

  // A fresh token for a request or session handle.
  std::string next_token();
  // The object path of the session with the token: the portal names it after our unique name.
  std::string session_path(const std::string& token) const;

 private:
  struct Subscription;
  explicit PortalBus(GDBusConnection* connection);
  // Runs `work` on the bus's thread and waits for it.
  void on_bus_thread(const std::function<void()>& work);

  GDBusConnection* connection_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::string sender_;  // the unique name, "1_42" for ":1.42"
  std::atomic<std::uint64_t> tokens_ = 0;
  std::vector<std::unique_ptr<Subscription>> subscriptions_;
};

}  // namespace murmurpad::platform::portal
