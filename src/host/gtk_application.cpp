#include "host/gtk_application.hpp"

#include <gtk/gtk.h>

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

gboolean run_queue(gpointer /*unused*/) {
  runtime::run_main_queue();
  return G_SOURCE_REMOVE;
}

void install_dispatcher() {
  // An idle source at default priority: queued work runs before redraws and idle housekeeping.
  runtime::install_main_thread(
      [] { g_idle_add_full(G_PRIORITY_DEFAULT, run_queue, nullptr, nullptr); });
}

void on_startup(GApplication* app, gpointer /*unused*/) {
  // The windows come and go; the application lives in the tray until it is told to quit.
  g_application_hold(app);
  install_dispatcher();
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
  // (StartupWMClass), so a desktop ties the windows to the menu entry and its icon; the class
  // stays the product's name, which the front-application lookup reports.
  g_set_prgname(id.c_str());
  gdk_set_program_class("Murmurpad");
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

bool started_silent() {
  return silent.load();
}

void quit_application() {
  if (GtkApplication* app = application().app) g_application_quit(G_APPLICATION(app));
}

}  // namespace murmurpad::host
