#include "plugins/process.hpp"

#include <gio/gio.h>
#include <linux/close_range.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "commands/command_answer.hpp"
#include "host/gtk_application.hpp"
#include "host/plugin_entries.hpp"
#include "log/log.hpp"
#include "os/app_identity.hpp"
#include "runtime/main_thread.hpp"

namespace murmurpad::plugins {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kProcessLogTarget = "murmurpad::shell::process";
constexpr auto kNameReleaseBound = 2s;
constexpr int kBusCallTimeoutMs = 1000;

std::atomic<bool> restart{false};

// Asks the session bus about this application's name; false also when the bus cannot answer.
bool bus_call(GDBusConnection* bus, const char* method, const char* name, GVariant** reply) {
  *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, g_variant_new("(s)", name),
                                       nullptr, G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr,
                                       nullptr);
  return *reply != nullptr;
}

bool name_has_owner(GDBusConnection* bus, const char* name) {
  GVariant* reply = nullptr;
  if (!bus_call(bus, "NameHasOwner", name, &reply)) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

// The new start must find the application's name on the session bus free, or it would hand
// itself over to this instance instead of running. Leaving the bus at exec would free the name
// too, but only once the bus has noticed; so the name is given up here and its release awaited.
void leave_session_bus() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  const std::string name(os::kAppIdentifier);
  GVariant* reply = nullptr;
  if (bus_call(bus, "ReleaseName", name.c_str(), &reply)) g_variant_unref(reply);
  const auto deadline = std::chrono::steady_clock::now() + kNameReleaseBound;
  while (name_has_owner(bus, name.c_str()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  g_object_unref(bus);
}

commands::CommandAnswer restart_operation(const commands::CommandArgs&) {
  request_restart();
  return commands::null_answer();
}

}  // namespace

void register_process_plugin() {
  const std::array entries = {
      host::PluginEntry{"plugin:process|restart", "", host::PluginExecution::kInline,
                        &restart_operation},
  };
  host::register_plugin_entries(entries);
}

void request_restart() {
  log::info(kProcessLogTarget, "🔄 Restart requested: quitting, then starting again");
  restart = true;
  runtime::run_on_main([] { host::quit_application(); });
}

bool restart_requested() {
  return restart.load();
}

void restart_if_requested(char** argv) {
  if (!restart_requested()) return;
  leave_session_bus();
  std::fflush(nullptr);
  // The new start gets only the standard streams, not this run's files, sockets and pipes, and
  // must see termination requests again (the signal mask is inherited).
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  execv("/proc/self/exe", argv);
  log::error(kProcessLogTarget, std::string("❌ Failed to restart: ") + std::strerror(errno));
}

}  // namespace murmurpad::plugins
