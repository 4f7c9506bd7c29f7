// A stand-in service on the test's session bus that owns a name and answers every method call sent
// to it late: after `delay`, with an error that names no such method. It stands for a desktop
// service that is still starting up (a desktop portal bringing up its back ends), so a client that
// waits for it on its main thread stalls for that long.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "support/private_bus_connection.hpp"

namespace murmurpad::testing {

class SlowBusService {
 public:
  SlowBusService(std::string name, std::chrono::milliseconds delay)
      : name_(std::move(name)), delay_(delay) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return loop_ != nullptr; });
  }
  ~SlowBusService() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  SlowBusService(const SlowBusService&) = delete;
  SlowBusService& operator=(const SlowBusService&) = delete;

  // Whether the name is ours on the bus.
  bool owned() const { return owned_.load(); }
  // How many calls reached the service so far.
  int calls() const { return calls_.load(); }

 private:
  struct LateReply {
    SlowBusService* service;
    GDBusMessage* call;
  };

  void run() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = open_private_session_connection();
    context_ = context;
    guint filter = 0;
    if (bus != nullptr) {
      bus_ = bus;
      filter = g_dbus_connection_add_filter(bus, &SlowBusService::on_message, this, nullptr);
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", name_.c_str(), 0U), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply != nullptr) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        owned_ = result == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
        g_variant_unref(reply);
      }
    }
    {
      std::lock_guard lock(mutex_);
      loop_ = loop;
    }
    ready_.notify_all();
    g_main_loop_run(loop);
    if (bus != nullptr) {
      g_dbus_connection_remove_filter(bus, filter);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
    // Replies still waiting go with the context; each gives its call back.
    g_main_context_unref(context);
  }

  // Runs on the connection's worker thread: method calls are taken out of the stream and answered
  // from the service's own context once the delay has passed.
  static GDBusMessage* on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                  gpointer data) {
    auto* self = static_cast<SlowBusService*>(data);
    if (incoming == FALSE ||
        g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      return message;
    }
    self->calls_.fetch_add(1);
    GSource* later = g_timeout_source_new(static_cast<guint>(self->delay_.count()));
    g_source_set_callback(
        later,
        [](gpointer reply) -> gboolean {
          auto* late = static_cast<LateReply*>(reply);
          GDBusMessage* error = g_dbus_message_new_method_error_literal(
              late->call, "org.freedesktop.DBus.Error.UnknownMethod", "Not served here");
          g_dbus_connection_send_message(late->service->bus_, error, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                         nullptr, nullptr);
          g_object_unref(error);
          return G_SOURCE_REMOVE;
        },
        new LateReply{self, message},
        [](gpointer reply) {
          auto* late = static_cast<LateReply*>(reply);
          g_object_unref(late->call);
          delete late;
        });
    g_source_attach(later, self->context_);
    g_source_unref(later);
    return nullptr;  // the filter keeps the reference it was given
  }

  std::string name_;
  std::chrono::milliseconds delay_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  GMainLoop* loop_ = nullptr;
  GMainContext* context_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::atomic<bool> owned_{false};
  std::atomic<int> calls_{0};
};

}  // namespace murmurpad::testing
