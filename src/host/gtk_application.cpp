#include "host/gtk_application.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "host/web_log_target.hpp"
#include "log/log.hpp"
#include "os/app_identity.hpp"
#include "runtime/main_thread.hpp"

namespace murmurpad::host {
namespace {

struct Application {
  GtkApplication* app = nullptr;
  ApplicationHooks hooks;
  bool activated_once = false;
};

Application& application() {
  static Application instance;
  return instance;
}

std::atomic<bool> silent{false};

constexpr int kRemoteActionTimeoutMs = 5000;

gboolean run_queue(gpointer /*unused*/) {
  runtime::run_main_queue();
  return G_SOURCE_REMOVE;
}

void install_dispatcher() {
  // An idle source at default priority: queued work runs before redraws and idle housekeeping.
  runtime::install_main_thread(
      [] { g_idle_add_full(G_PRIORITY_DEFAULT, run_queue, nullptr, nullptr); });
}

void on_remote_action(GSimpleAction* action, GVariant* /*parameter*/, gpointer /*unused*/) {
  const std::string name = g_action_get_name(G_ACTION(action));
  log::info(kWebLogTarget, "Action " + name + " asked for by a later start");
  if (application().hooks.remote_action) application().hooks.remote_action(name);
}

void add_remote_actions(GApplication* app) {
  for (const std::string& name : application().hooks.remote_actions) {
    GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(on_remote_action), nullptr);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
    g_object_unref(action);
  }
}

void on_startup(GApplication* app, gpointer /*unused*/) {
  // The windows come and go; the application lives in the tray until it is told to quit.
  g_application_hold(app);
  // The windows' WM_CLASS class stays the product's name, which the front-application lookup
  // reports; set once the toolkit has started, which would otherwise derive it from the
  // identifier.
  gdk_set_program_class("Murmurpad");
  install_dispatcher();
  add_remote_actions(app);
}

// The object path GApplication exports its actions at: the identifier with dots as slashes.
std::string application_object_path() {
  std::string path = "/" + std::string(os::kAppIdentifier);
  std::replace(path.begin(), path.end(), '.', '/');
  return path;
}

void on_activate(GApplication* /*app*/, gpointer /*unused*/) {
  Application& state = application();
  if (!state.activated_once) {
    // The first activation is this instance's own start.
    state.activated_once = true;
    if (state.hooks.started) state.hooks.started();
    return;
  }
  log::info(kWebLogTarget, "Activated by a second instance");
  if (state.hooks.activated_by_second_instance) state.hooks.activated_by_second_instance();
}

gint on_local_options(GApplication* /*app*/, GVariantDict* options, gpointer /*unused*/) {
  silent = g_variant_dict_contains(options, "silent") != FALSE;
  return -1;  // go on with the default handling: register, then activate here or in the primary
}

}  // namespace

int run_application(int argc, char** argv, ApplicationHooks hooks) {
  Application& state = application();
  state.hooks = std::move(hooks);
  const std::string id(os::kAppIdentifier);
  // The windows' WM_CLASS instance is the application identifier, the name of its desktop entry
  // (StartupWMClass), so a desktop ties the windows to the menu entry and its icon.
  g_set_prgname(id.c_str());
  state.app = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_application_add_main_option(G_APPLICATION(state.app), "silent", 0, G_OPTION_FLAG_NONE,
                                G_OPTION_ARG_NONE, "Start without showing a window", nullptr);
  g_signal_connect(state.app, "handle-local-options", G_CALLBACK(on_local_options), nullptr);
  g_signal_connect(state.app, "startup", G_CALLBACK(on_startup), nullptr);
  g_signal_connect(state.app, "activate", G_CALLBACK(on_activate), nullptr);
  const int status = g_application_run(G_APPLICATION(state.app), argc, argv);
  g_object_unref(state.app);
  state.app = nullptr;
  return status;
}

Result<> send_remote_action(std::string_view name) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::string reason = error->message;
    g_error_free(error);
    return fail("Murmurpad is not running (no session bus: " + reason + ")");
  }
  const std::string id(os::kAppIdentifier);
  const std::string action(name);
  // The platform data stays empty: the running instance's windows keep where they are.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, id.c_str(), application_object_path().c_str(), "org.gtk.Actions", "Activate",
      g_variant_new("(s@av@a{sv})", action.c_str(),
                    g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                    g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kRemoteActionTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return {};
  }
  const bool absent = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
  std::string reason = error->message;
  g_error_free(error);
  if (absent) return fail("Murmurpad is not running");
  return fail(reason);
}

bool started_silent() {
  return silent.load();
}

void quit_application() {
  if (GtkApplication* app = application().app) g_application_quit(G_APPLICATION(app));
}

}  // namespace murmurpad::host
