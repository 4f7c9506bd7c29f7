// A stand-in service on the test's session bus: owns a name, serves one object on its own
// thread and main context, and hands every method call to a handler.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "support/private_bus_connection.hpp"

namespace murmurpad::testing {

// Runs a GLib main loop on a thread of its own, where the name is claimed and method calls reach
// the handler. The constructor starts that thread and waits for it to own the name or fail; the
// destructor quits the loop and joins. Other threads reach the connection through the emit
// functions, which share the mutex with the thread's setup and teardown.
class FakeBusService {
 public:
  // Answers the call through the invocation; runs on the service's thread.
  using Handler = std::function<void(const std::string& method, GVariant* parameters,
                                     GDBusMethodInvocation* invocation)>;

  FakeBusService(std::string name, std::string path, std::string introspection, Handler handler)
      : name_(std::move(name)),
        path_(std::move(path)),
        introspection_(std::move(introspection)),
        handler_(std::move(handler)) {
    // Started in the body, not the initialiser list, because run() uses members declared after
    // thread_.
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    // While another connection holds the name neither flag is set, so this returns after ten
    // seconds; callers learn the outcome from owned().
    ready_.wait_for(lock, std::chrono::seconds(10), [this] { return owned_ || failed_; });
  }
  ~FakeBusService() {
    {
      std::unique_lock lock(mutex_);
      // The constructor may have given up before the thread published its loop. Going on without a
      // loop to quit would leave join() waiting on one that nobody ends.
      ready_.wait(lock, [this] { return loop_ != nullptr || failed_; });
    }
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    thread_.join();
  }
  bool owned() {
    std::lock_guard lock(mutex_);
    return owned_;
  }

  // Emits a signal of the served object from the connection that owns the name, as the real
  // service would; takes `parameters` if floating.
  bool emit_signal(const std::string& interface, const std::string& member, GVariant* parameters) {
    return emit_signal_on(path_, interface, member, parameters);
  }
  // The same on another object of the service (a session or request object it made).
  bool emit_signal_on(const std::string& path, const std::string& interface,
                      const std::string& member, GVariant* parameters) {
    // Held during the emission so that run() cannot close the connection in the middle of it.
    std::lock_guard lock(mutex_);
    if (bus_ == nullptr || !owned_) {
      // Sinking and then releasing frees a floating variant and leaves the caller's own reference
      // to any other untouched, so a refused call consumes the same as a sent one.
      g_variant_unref(g_variant_ref_sink(parameters));
      return false;
    }
    return g_dbus_connection_emit_signal(bus_, nullptr, path.c_str(), interface.c_str(),
                                         member.c_str(), parameters, nullptr) != FALSE;
  }

 private:
  void run() {
    GMainContext* context = g_main_context_new();
    // GDBus delivers calls and name callbacks to the context that is the thread's default at
    // registration, so this has to come before both.
    g_main_context_push_thread_default(context);
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_.c_str(), nullptr);
    GDBusConnection* bus = open_private_session_connection();
    // Without property functions, GDBus passes property Get and Set calls to on_call as methods.
    static const GDBusInterfaceVTable vtable = {&FakeBusService::on_call, nullptr, nullptr, {}};
    guint owner = 0;
    if (node != nullptr && bus != nullptr) {
      for (int i = 0; node->interfaces[i] != nullptr; ++i) {
        g_dbus_connection_register_object(bus, path_.c_str(), node->interfaces[i], &vtable, this,
                                          nullptr, nullptr);
      }
      // The objects are registered first, so a client that sees the name appear finds them already
      // served.
      owner = g_bus_own_name_on_connection(
          bus, name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, gpointer self) {
            auto* service = static_cast<FakeBusService*>(self);
            std::lock_guard lock(service->mutex_);
            service->owned_ = true;
            service->ready_.notify_all();
          },
          nullptr, this, nullptr);
    }
    {
      std::lock_guard lock(mutex_);
      loop_ = loop;
      bus_ = bus;
      // Zero means that the XML did not parse or no connection was opened; the loop is then not
      // run.
      failed_ = owner == 0;
      ready_.notify_all();
    }
    if (owner != 0) g_main_loop_run(loop);
    if (owner != 0) g_bus_unown_name(owner);
    {
      std::lock_guard lock(mutex_);
      // Cleared before the close: an emission under way finishes first, and later ones answer
      // false.
      bus_ = nullptr;
    }
    if (bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    if (node != nullptr) g_dbus_node_info_unref(node);
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self) {
    // The mutex is not held here, so a handler may emit signals itself. It gets neither path nor
    // interface, and a slow one holds up the service's other calls.
    static_cast<FakeBusService*>(self)->handler_(method, parameters, invocation);
  }

  std::string name_;
  std::string path_;
  std::string introspection_;
  Handler handler_;
  std::thread thread_;
  // Covers loop_, bus_, owned_ and failed_, which the service thread writes.
  std::mutex mutex_;
  std::condition_variable ready_;
  GMainLoop* loop_ = nullptr;
  // Set only between the publication in run() and its teardown.
  GDBusConnection* bus_ = nullptr;
  bool owned_ = false;
  bool failed_ = false;
};

}  // namespace murmurpad::testing
