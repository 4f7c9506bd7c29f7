/*
 * Answers the pages' window requests by running small operations on an AppWindow. Registration
 * wraps each operation in a handler under the "plugin:window|" prefix; when a request arrives, the
 * handler moves it to the main thread, finds the target window by label, runs the operation and
 * sends its answer back through the request. Actions answer null, queries a boolean, and the
 * geometry operations multiply GTK's logical pixels by the window's scale factor. Listing all
 * windows has no target, so it is registered directly.
 */
#include "host/window_operations.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "commands/command_answer.hpp"
#include "host/plugin_registry.hpp"
#include "host/window_registry.hpp"
#include "runtime/main_thread.hpp"

namespace murmurpad::host {
namespace {

using commands::CommandAnswer;
using Operation = std::function<CommandAnswer(AppWindow&, const nlohmann::json& args)>;

// Gives the operations an object whatever the page sent: arguments that are absent, of another
// kind or not a JSON object become a shared empty one. Lookups such as contains("label") therefore
// need no type check first. The reference may point into `request`, which must outlive it.
const nlohmann::json& arguments(const commands::CommandRequest& request) {
  static const nlohmann::json kNone = nlohmann::json::object();
  const auto* args = std::get_if<nlohmann::json>(&request.args);
  return args != nullptr && args->is_object() ? *args : kNone;
}

// A label that is not a string counts as absent. For example {"label": "main"} sent from another
// window acts on "main", while {} acts on the sender.
std::string target_label(const commands::CommandRequest& request) {
  const nlohmann::json& args = arguments(request);
  if (args.contains("label") && args["label"].is_string()) return args["label"].get<std::string>();
  return request.window;
}

// The request moves into the closure and the operation is copied, so both stay valid if the
// closure runs after this call has returned. The window is looked up on the main thread at that
// moment, so one closed in the meantime gives the "not found" answer instead of a stale pointer.
void run_on_window(commands::CommandRequest request, const Operation& operation) {
  runtime::run_on_main([request = std::move(request), operation]() mutable {
    const std::string label = target_label(request);
    AppWindow* window = find_window(label);
    request.reply.send(window == nullptr ? commands::error_answer("Window " + label + " not found")
                                         : operation(*window, arguments(request)));
  });
}

// Turns a short name into the full operation name, "close" into "plugin:window|close", and binds
// it to run_on_window. The registered handler owns its operation and can serve any number of
// requests.
void add(std::string_view op, Operation operation) {
  register_plugin_operation("plugin:window|" + std::string(op),
                            [operation = std::move(operation)](commands::CommandRequest request) {
                              run_on_window(std::move(request), operation);
                            });
}

// An action without an answer.
void add_action(std::string_view op, std::function<void(AppWindow&)> action) {
  add(op, [action = std::move(action)](AppWindow& window, const nlohmann::json&) {
    action(window);
    return commands::null_answer();
  });
}

// The query sees the window as const, so asking cannot change it.
void add_query(std::string_view op, std::function<bool(const AppWindow&)> query) {
  add(op, [query = std::move(query)](AppWindow& window, const nlohmann::json&) {
    return commands::bool_answer(query(window));
  });
}

// Logical to physical: 800 by 600 at scale 2 is answered as 1600 by 1200.
nlohmann::ordered_json physical_size(const AppWindow& window, int width, int height) {
  const int scale = window.scale_factor();
  return {{"width", width * scale}, {"height", height * scale}};
}

nlohmann::ordered_json physical_position(const AppWindow& window, int x, int y) {
  const int scale = window.scale_factor();
  return {{"x", x * scale}, {"y", y * scale}};
}

// Measures the web view rather than the GTK window, so whatever surrounds the page is left out.
CommandAnswer inner_size(AppWindow& window, const nlohmann::json&) {
  GtkWidget* content = GTK_WIDGET(window.view());
  return commands::value_answer(physical_size(window, gtk_widget_get_allocated_width(content),
                                              gtk_widget_get_allocated_height(content)));
}

CommandAnswer outer_size(AppWindow& window, const nlohmann::json&) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
  // Before the window is realized there is no GDK window and no frame to measure, so the content
  // size stands in for the outer size.
  if (gdk == nullptr) return inner_size(window, {});
  GdkRectangle frame{};
  // The frame extents include the window manager's title bar and borders, in logical pixels like
  // GTK's own sizes.
  gdk_window_get_frame_extents(gdk, &frame);
  return commands::value_answer(physical_size(window, frame.width, frame.height));
}

// The origin is that of the GDK window itself, inside the window manager's frame; outer_position
// starts at the frame. A window that is not realized yet answers 0, 0.
CommandAnswer inner_position(AppWindow& window, const nlohmann::json&) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
  int x = 0;
  int y = 0;
  if (gdk != nullptr) gdk_window_get_origin(gdk, &x, &y);
  return commands::value_answer(physical_position(window, x, y));
}

CommandAnswer outer_position(AppWindow& window, const nlohmann::json&) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
  // Zeroed first, because it is also the answer when there is no GDK window.
  GdkRectangle frame{};
  if (gdk != nullptr) gdk_window_get_frame_extents(gdk, &frame);
  return commands::value_answer(physical_position(window, frame.x, frame.y));
}

CommandAnswer set_fullscreen(AppWindow& window, const nlohmann::json& args) {
  // The type is checked before get<bool>(), which throws on any other JSON type; a string "true"
  // is refused too.
  if (!args.contains("value") || !args["value"].is_boolean()) {
    return commands::error_answer("set_fullscreen needs a boolean `value`");
  }
  window.set_fullscreen(args["value"].get<bool>());
  return commands::null_answer();
}

// {"value": {"Logical": {"x", "y"}}} or {"value": {"Physical": {"x", "y"}}}.
CommandAnswer set_position(AppWindow& window, const nlohmann::json& args) {
  const nlohmann::json value = args.value("value", nlohmann::json());
  // Physical wins when a page sends both forms.
  const bool physical = value.is_object() && value.contains("Physical");
  const nlohmann::json point =
      physical ? value["Physical"] : value.value("Logical", nlohmann::json());
  if (!point.is_object() || !point.contains("x") || !point.contains("y") ||
      !point["x"].is_number() || !point["y"].is_number()) {
    return commands::error_answer("set_position needs a Logical or Physical position");
  }
  // AppWindow is given logical pixels, so only a physical position is divided. The division is
  // done in double and the cast drops the fraction towards zero: Physical x = 301 at scale 2 gives
  // 150.5 and then 150, and -301 gives -150.
  const double scale = physical ? window.scale_factor() : 1.0;
  window.set_position({static_cast<int>(point["x"].get<double>() / scale),
                       static_cast<int>(point["y"].get<double>() / scale)});
  return commands::null_answer();
}

// Reads the state on the main thread just before changing it, so the page need not query first.
void toggle_maximize(AppWindow& window) {
  if (window.is_maximized()) {
    window.unmaximize();
  } else {
    window.maximize();
  }
}

void get_all_windows(commands::CommandRequest request) {
  // window_labels answers with an empty list off the main thread, so the list is built inside the
  // closure.
  runtime::run_on_main([request = std::move(request)]() mutable {
    nlohmann::ordered_json labels = nlohmann::ordered_json::array();
    for (const std::string& label : window_labels()) labels.push_back(label);
    request.reply.send(commands::value_answer(labels));
  });
}

}  // namespace

// Fills the plug-in registry. Names given to add, add_action and add_query are the part after the
// prefix; get_all_windows is registered with its full name because it bypasses add.
void register_window_operations() {
  add_action("close", [](AppWindow& window) { window.close(); });
  add_action("hide", [](AppWindow& window) { window.hide(); });
  add_action("minimize", [](AppWindow& window) { window.minimize(); });
  add_action("maximize", [](AppWindow& window) { window.maximize(); });
  add_action("unmaximize", [](AppWindow& window) { window.unmaximize(); });
  add_action("toggle_maximize", toggle_maximize);
  // Both names share one function, so they cannot drift apart.
  add_action("internal_toggle_maximize", toggle_maximize);
  add_action("start_dragging", [](AppWindow& window) { window.start_dragging(); });
  add("set_fullscreen", set_fullscreen);
  add("set_position", set_position);

  add_query("is_maximized", [](const AppWindow& window) { return window.is_maximized(); });
  add_query("is_minimized", [](const AppWindow& window) { return window.is_minimized(); });
  add_query("is_fullscreen", [](const AppWindow& window) { return window.is_fullscreen(); });
  add_query("is_focused", [](const AppWindow& window) { return window.is_focused(); });
  add_query("is_visible", [](const AppWindow& window) { return window.is_visible(); });
  add_query("is_decorated", [](const AppWindow& window) { return window.is_decorated(); });
  add_query("is_resizable", [](const AppWindow& window) { return window.is_resizable(); });
  add_query("is_always_on_top", [](const AppWindow& window) { return window.is_always_on_top(); });
  // Every window can be closed, maximized and minimized, and none is ever disabled.
  for (std::string_view op : {"is_closable", "is_maximizable", "is_minimizable", "is_enabled"}) {
    add_query(op, [](const AppWindow&) { return true; });
  }

  add("inner_size", inner_size);
  add("outer_size", outer_size);
  add("inner_position", inner_position);
  add("outer_position", outer_position);
  add("scale_factor", [](AppWindow& window, const nlohmann::json&) {
    return commands::value_answer(static_cast<double>(window.scale_factor()));
  });
  add("title", [](AppWindow& window, const nlohmann::json&) {
    // GTK gives null for a window without a title; the page then gets an empty string.
    const char* title = gtk_window_get_title(window.gtk_window());
    return commands::string_to_json_response(title != nullptr ? title : "");
  });
  register_plugin_operation("plugin:window|get_all_windows", get_all_windows);
}

}  // namespace murmurpad::host
