// The application shell with its real parts (application object, main-thread dispatcher, asset
// scheme, bridge, command dispatcher, plug-ins) and both windows, driven by the desktop tests over
// its standard streams. It prints "ready" once both windows exist and "second-instance" for each
// activation by a later start. Each request line is
//
//   <id> <verb> <label> [<text>]
//
// and is answered by one line "<id> <answer>":
//   await <label> <expression>  the JSON of {"ok": value} or {"err": value} once the expression's
//                               promise settles in the window's page (an Error becomes its text)
//   loaded <label>              the page's address once it has loaded, else "loading"
//   visible <label>             true or false
//   size <label>                "<width> <height>" of the window's inner area
//   resize <label> <w> <h>      asks for a new size; answers "done"
//   show <label>                answers "done"
//   xid <label>                 the X window id, for screenshots
//   above <label>               true or false: the window manager keeps the window above others
//   permissions-tab main        hands the user over to the permissions tab (microphone denied,
//                               accessibility not trusted) from a thread of its own, as
//                               start-up does; answers "done" or the error
//   quit                        answers "done" and ends the application
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "commands/system_commands.hpp"
#include "frontend/generated_context.hpp"
#include "host/bridge.hpp"
#include "host/configured_windows.hpp"
#include "host/gtk_application.hpp"
#include "host/window_operations.hpp"
#include "host/window_registry.hpp"
#include "output/permissions_tab.hpp"
#include "plugins/builtins.hpp"
#include "plugins/dialog.hpp"
#include "plugins/process.hpp"
#include "runtime/main_thread.hpp"
#include "runtime/runtime.hpp"
#include "support/page_script.hpp"

namespace murmurpad::host {
namespace {

using murmurpad::testing::print_line;

// The bubble window as the bubble code makes it: small, transparent, undecorated, above the
// other windows on every workspace, never focused, and click-through.
WindowOptions bubble_options() {
  WindowOptions options;
  options.label = "bubble";
  options.page = "/bubble";
  options.title = "Murmurpad - Recording";
  options.size = {320, 170};
  options.position = LogicalPosition{40, 40};
  options.resizable = false;
  options.decorated = false;
  options.transparent = true;
  options.always_on_top = true;
  options.all_workspaces = true;
  options.skip_taskbar = true;
  options.focusable = false;
  options.focus_on_map = false;
  options.click_through = true;
  return options;
}

// Read from the window manager's _NET_WM_STATE: GDK keeps a cached "above" after the window
// manager dropped it.
bool kept_above(AppWindow& window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
  if (gdk == nullptr) return false;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, GDK_WINDOW_XID(gdk), XInternAtom(display, "_NET_WM_STATE", False),
                         0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) != Success ||
      data == nullptr) {
    return false;
  }
  const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
  const auto* states = reinterpret_cast<const Atom*>(data);
  const bool found = std::find(states, states + count, above) != states + count;
  XFree(data);
  return found;
}

void handle(const std::string& line) {
  std::istringstream in(line);
  std::string id, verb, label;
  in >> id >> verb >> label;
  std::string rest;
  std::getline(in >> std::ws, rest);
  if (verb == "quit") {
    print_line(id + " done");
    quit_application();
    return;
  }
  AppWindow* window = find_window(label);
  if (window == nullptr) {
    print_line(id + " no-window");
    return;
  }
  if (verb == "await") {
    murmurpad::testing::await_in_page(
        window->view(), rest, [id](const std::string& json) { print_line(id + " " + json); });
  } else if (verb == "loaded") {
    const char* uri = webkit_web_view_get_uri(window->view());
    const bool loading = webkit_web_view_is_loading(window->view()) != FALSE;
    print_line(id + " " + (loading || uri == nullptr ? std::string("loading") : std::string(uri)));
  } else if (verb == "visible") {
    print_line(id + (window->is_visible() ? " true" : " false"));
  } else if (verb == "size") {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window->gtk_window(), &width, &height);
    print_line(id + " " + std::to_string(width) + " " + std::to_string(height));
  } else if (verb == "resize") {
    int width = 0;
    int height = 0;
    std::istringstream(rest) >> width >> height;
    gtk_window_resize(window->gtk_window(), width, height);
    print_line(id + " done");
  } else if (verb == "show") {
    window->show();
    print_line(id + " done");
  } else if (verb == "above") {
    print_line(id + (kept_above(*window) ? " true" : " false"));
  } else if (verb == "permissions-tab") {
    std::thread([id] {
      auto shown = output::show_permissions_tab(platform::PermissionStatus::Denied, false);
      print_line(id + " " + (shown ? std::string("done") : shown.error()));
    }).detach();
  } else if (verb == "listens") {
    print_line(id + (host::page_listens(label, rest) ? " true" : " false"));
  } else if (verb == "xid") {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window->gtk_window()));
    print_line(id + " " + (gdk != nullptr ? std::to_string(gdk_x11_window_get_xid(gdk)) : "none"));
  } else {
    print_line(id + " unknown-verb");
  }
}

// The shell alone holds none of the subsystems: the pages' calls of their commands get an error.
commands::CommandAnswer absent_here(const commands::CommandCall& call) {
  return commands::error_answer("Command " + std::string(call.name) +
                                " is not part of the shell test host");
}

void register_absent_commands() {
  std::vector<commands::NamedBody> bodies;
  for (std::string_view name : commands::rows_without_body()) {
    bodies.push_back({.name = name, .body = &absent_here});
  }
  commands::register_command_bodies(bodies);
}

void start() {
  static const frontend::GeneratedContext context = frontend::build_generated_context();
  commands::register_system_commands();
  register_absent_commands();
  plugins::register_builtin_plugins(context);
  plugins::register_dialog_plugin();
  plugins::register_process_plugin();
  register_window_operations();
  register_event_operations();
  install_window_event_sink();
  if (auto made = create_configured_windows(context.config, context.default_window_icon); !made) {
    print_line("failed " + made.error());
    quit_application();
    return;
  }
  if (auto bubble = create_window(bubble_options()); !bubble) {
    print_line("failed " + bubble.error());
    quit_application();
    return;
  }
  print_line("ready");
  // Requests come from the test on standard input; each is handled on the main thread.
  std::thread([] {
    std::string line;
    while (std::getline(std::cin, line)) {
      runtime::run_on_main([line] { handle(line); });
    }
  }).detach();
}

}  // namespace
}  // namespace murmurpad::host

int main(int argc, char** argv) {
  using namespace murmurpad::host;
  const int status =
      run_application(argc, argv,
                      ApplicationHooks{
                          .started = start,
                          .activated_by_second_instance = [] { print_line("second-instance"); },
                      });
  // The static objects go after main returns. The pages' commands and asset reads that were still
  // running on the runtime when the main loop ended (a quit while the pages load) finish first,
  // so none of them touches an object while it goes.
  murmurpad::runtime::shutdown_global_runtime();
  return status;
}
