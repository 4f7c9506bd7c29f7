// Revealing items through the desktop's file manager service, with a stand-in for that service
// on the private session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_answer.hpp"
#include "default_handler_probe.hpp"
#include "frontend/generated_context.hpp"
#include "plugin_call.hpp"
#include "plugins/builtins.hpp"
#include "support/desktop_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::plugins {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::call_plugin;
using testing::call_plugin_from;

// ShowItems takes an array of strings and a string and returns nothing. GDBus checks incoming
// calls against this description, so the handler can unpack its parameters without testing their
// types.
constexpr const char* kInterfaceXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='URIs' direction='in'/>"
    "<arg type='s' name='StartupId' direction='in'/></method>"
    "</interface></node>";

// Owns org.freedesktop.FileManager1 on the bus and records the items of each ShowItems call.
class FileManagerStandIn {
 public:
  // Blocks until the thread owns the bus name or has failed. If the 10 s run out first, the state
  // stays kStarting and serving() answers false.
  explicit FileManagerStandIn(std::string bus_address)
      : thread_([this, bus_address = std::move(bus_address)] { serve(bus_address); }) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [this] { return state_ != State::kStarting; });
  }

  // The loop is quit under the lock because serve() drops its reference under the same mutex. The
  // lock is given up before the join, since serve() takes it again on its way out and the two
  // would otherwise wait for each other.
  ~FileManagerStandIn() {
    {
      std::lock_guard lock(mutex_);
      if (loop_ != nullptr) g_main_loop_quit(loop_);
    }
    thread_.join();
  }

  bool serving() {
    std::lock_guard lock(mutex_);
    return state_ == State::kServing;
  }

  // Returns a copy of the calls once there are at least count of them, or whatever has arrived
  // after 10 s, so the caller has to check the size.
  std::vector<std::vector<std::string>> wait_for_calls(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [this, count] { return calls_.size() >= count; });
    return calls_;
  }

 private:
  enum class State { kStarting, kServing, kFailed };

  // Runs on the serving thread. The call is recorded before it is answered, so a caller that has
  // its answer can count on the record being there.
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar*, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self) {
    GVariantIter* items = nullptr;
    const gchar* startup_id = nullptr;
    // "as" hands over an iterator that must be freed, while "&s" only borrows text from the
    // parameters; the URIs are therefore copied into strings.
    g_variant_get(parameters, "(as&s)", &items, &startup_id);
    std::vector<std::string> uris;
    const gchar* uri = nullptr;
    while (g_variant_iter_next(items, "&s", &uri)) uris.emplace_back(uri);
    g_variant_iter_free(items);
    static_cast<FileManagerStandIn*>(self)->record(std::move(uris));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static void on_name(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<FileManagerStandIn*>(self)->set_state(State::kServing);
  }

  // GIO also calls this when the name could not be obtained at all, which is how a failed start is
  // noticed.
  static void on_name_lost(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<FileManagerStandIn*>(self)->set_state(State::kFailed);
  }

  void record(std::vector<std::string> uris) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(uris));
    changed_.notify_all();
  }

  void set_state(State state) {
    std::lock_guard lock(mutex_);
    // Only the first outcome counts: losing the name after serving has begun does not turn the
    // state into kFailed.
    if (state_ == State::kStarting) state_ = state;
    changed_.notify_all();
  }

  // The thread's whole life: connect, publish the object, take the name, run the loop until the
  // destructor quits it, then undo it all.
  void serve(const std::string& bus_address) {
    GMainContext* context = g_main_context_new();
    // GDBus delivers callbacks to the context that is the thread's default when they are
    // registered, so this must come before the object and the name.
    g_main_context_push_thread_default(context);
    // Opens a connection of its own to the given address; the message-bus flag is needed for a
    // connection that is going to own a name.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
    if (bus == nullptr || node == nullptr) {
      set_state(State::kFailed);
    } else {
      static const GDBusInterfaceVTable kVTable = {&on_method_call, nullptr, nullptr, {}};
      // The object is registered before the name is requested, so no call can reach the name while
      // nothing is there to answer it.
      g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                        &kVTable, this, nullptr, nullptr);
      const guint owner = g_bus_own_name_on_connection(bus, "org.freedesktop.FileManager1",
                                                       G_BUS_NAME_OWNER_FLAGS_NONE, &on_name,
                                                       &on_name_lost, this, nullptr);
      {
        // Locked because the destructor reads loop_ from another thread.
        std::lock_guard lock(mutex_);
        loop_ = g_main_loop_new(context, FALSE);
      }
      g_main_loop_run(loop_);
      g_bus_unown_name(owner);
    }
    {
      std::lock_guard lock(mutex_);
      if (loop_ != nullptr) g_main_loop_unref(loop_);
      loop_ = nullptr;
    }
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::kStarting;
  GMainLoop* loop_ = nullptr;
  std::vector<std::vector<std::string>> calls_;
  // Declared last so that the mutex, the state and the list exist before the thread starts to use
  // them.
  std::thread thread_;
};

TEST(RevealItemDesktop, TheFileManagerShowsTheItems) {
  murmurpad::testing::TempHome home;
  murmurpad::testing::DesktopSession desktop({.window_manager = false});
  testing::DefaultHandlerProbe probe(home.path());
  register_builtin_plugins(frontend::build_generated_context());
  FileManagerStandIn file_manager(desktop.bus_address());
  ASSERT_TRUE(file_manager.serving());

  const fs::path first = home.data_dir() / "exports/a b.csv";
  const fs::path second = home.path() / "Music/note.wav";
  murmurpad::testing::write_file(first, "a");
  murmurpad::testing::write_file(second, "b");
  EXPECT_EQ(call_plugin("plugin:opener|reveal_item_in_dir",
                        {{"paths", {first.string(), second.string()}}}),
            commands::null_answer());
  const auto calls = file_manager.wait_for_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  // One call carries both items in the order given, though they lie in different folders, and the
  // space in "a b.csv" arrives as %20.
  EXPECT_EQ(calls[0],
            (std::vector<std::string>{"file://" + (home.data_dir() / "exports/a%20b.csv").string(),
                                      "file://" + second.string()}));
  // The folder fallback was not used.
  EXPECT_FALSE(fs::exists(probe.output()));
}

}  // namespace
}  // namespace murmurpad::plugins
