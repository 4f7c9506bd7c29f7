#include "host/app_window.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "host/asset_scheme.hpp"
#include "host/bridge.hpp"
#include "host/file_drop.hpp"
#include "host/frame_input_shape.hpp"
#include "host/navigation_policy.hpp"
#include "host/no_input_window.hpp"
#include "host/overlay_surface.hpp"
#include "host/web_context.hpp"
#include "host/web_log_target.hpp"
#include "host/web_notifications.hpp"
#include "host/window_registry.hpp"
#include "log/log.hpp"

namespace murmurpad::host {
namespace {

// What the window manager's frame may take around a window, in logical pixels.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 48;

// The largest inner size that fits the work area of the monitor the window opens on, in logical
// pixels (a scaled screen has fewer of them); none without a monitor.
std::optional<LogicalSize> fitting_size(const WindowOptions& options) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* monitor = options.position ? gdk_display_get_monitor_at_point(
                                               display, options.position->x, options.position->y)
                                         : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return LogicalSize{std::max(area.width - kFrameWidth, 1),
                     std::max(area.height - kFrameHeight, 1)};
}

void apply_size_hints(GtkWindow* window, const WindowOptions& options) {
  GdkGeometry geometry{};
  int hints = 0;
  if (options.min_size) {
    // A minimum larger than the screen would cut the window off: it gives way to the work area.
    const std::optional<LogicalSize> fits = fitting_size(options);
    geometry.min_width =
        fits ? std::min(options.min_size->width, fits->width) : options.min_size->width;
    geometry.min_height =
        fits ? std::min(options.min_size->height, fits->height) : options.min_size->height;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (options.max_size) {
    geometry.max_width = options.max_size->width;
    geometry.max_height = options.max_size->height;
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) {
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
}

bool has_state(GtkWindow* window, GdkWindowState state) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk != nullptr && (gdk_window_get_state(gdk) & state) != 0;
}

// A web process that died takes the page with it; a reload brings up a fresh one.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer label) {
  log::warn(kWebLogTarget, "The web process of window " + *static_cast<std::string*>(label) +
                               " ended (reason " + std::to_string(static_cast<int>(reason)) +
                               "); reloading");
  webkit_web_view_reload(view);
}

void on_focus_changed(GObject* window, GParamSpec* /*unused*/, gpointer label) {
  const bool focused = gtk_window_is_active(GTK_WINDOW(window)) != FALSE;
  emit_to_window(*static_cast<std::string*>(label), kFocusChangedEvent,
                 focused ? R"({"focused":true})" : R"({"focused":false})");
}

void free_label(gpointer label, GClosure* /*unused*/) {
  delete static_cast<std::string*>(label);
}

// Signals that need the label get a copy of their own, freed with the connection.
template <class Handler>
void connect_with_label(gpointer instance, const char* signal, Handler handler,
                        const std::string& label) {
  g_signal_connect_data(instance, signal, G_CALLBACK(handler), new std::string(label), free_label,
                        GConnectFlags{});
}

// Loads the page of the window with the label when it still waits; the window may be gone by then.
gboolean load_late_page(gpointer label) {
  if (AppWindow* window = find_window(*static_cast<std::string*>(label))) {
    window->load_waiting_page("the main page did not settle in time");
  }
  return G_SOURCE_REMOVE;
}

void load_page_later(const std::string& label) {
  g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, kLateLoadDelaySeconds, load_late_page,
                             new std::string(label),
                             [](gpointer data) { delete static_cast<std::string*>(data); });
}

}  // namespace

AppWindow::AppWindow(const WindowOptions& options, WebKitWebView* related,
                     std::function<void(AppWindow*)> on_destroyed)
    : label_(options.label),
      always_on_top_(options.always_on_top),
      on_destroyed_(std::move(on_destroyed)) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, options.title.c_str());
  gtk_window_set_role(window_, label_.c_str());
  // A window larger than its screen opens at the size that fits it.
  const std::optional<LogicalSize> fits = options.resizable ? fitting_size(options) : std::nullopt;
  gtk_window_set_default_size(
      window_, fits ? std::min(options.size.width, fits->width) : options.size.width,
      fits ? std::min(options.size.height, fits->height) : options.size.height);
  apply_size_hints(window_, options);
  gtk_window_set_resizable(window_, options.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(window_, options.decorated ? TRUE : FALSE);
  gtk_window_set_keep_above(window_, options.always_on_top ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(window_, options.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_skip_pager_hint(window_, options.skip_taskbar ? TRUE : FALSE);
  if (options.floating) gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_accept_focus(window_, options.focusable ? TRUE : FALSE);
  gtk_window_set_focus_on_map(window_, options.focus_on_map ? TRUE : FALSE);
  if (!options.focusable) offer_no_input(window_);
  if (options.all_workspaces) gtk_window_stick(window_);
  // On a Wayland display, a floating window that takes no focus is an overlay surface: the
  // compositor would otherwise place it, and focus it when it maps.
  overlay_ = options.floating && !options.focusable && make_overlay_surface(window_);
  if (options.position) set_position(*options.position);
  if (options.transparent) gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  attach_bridge(content, label_);
  // A related view brings its web context along; each view keeps a content manager of its own,
  // which carries the bridge that tags requests with the window's label.
  view_ = related != nullptr
              ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                             "user-content-manager", content, nullptr))
              : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                             "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  if (options.transparent) {
    // A see-through, shaped window gets no pixels from the accelerated compositor where GL runs
    // on the processor (Mesa's software rasteriser, a machine without a GPU driver): its page
    // shows as a black shape. A page this small paints just as fast without it.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  attach_navigation_policy(view_);
  attach_web_notifications(view_);
  if (options.file_drop) attach_file_drop(view_, label_);
  connect_with_label(view_, "web-process-terminated", on_web_process_terminated, label_);
  connect_with_label(window_, "notify::is-active", on_focus_changed, label_);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map_or_configure), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_map_or_configure), this);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  if (options.transparent) {
    // Opaque: a web view drawn see-through on a composited screen keeps the pixels of its earlier
    // frames, and on a screen without a compositor shows black where it leaves them clear.
    const GdkRGBA black{0, 0, 0, 1};
    webkit_web_view_set_background_color(view_, &black);
  }
  if (options.click_through) set_click_through(true);

  if (options.load_after_main_page) {
    waiting_uri_ = app_url(options.page);
    load_page_later(label_);
  } else {
    webkit_web_view_load_uri(view_, app_url(options.page).c_str());
  }
  if (options.visible) show();
}

void AppWindow::load_waiting_page(std::string_view why) {
  if (waiting_uri_.empty()) return;
  log::info(kWebLogTarget, "Loading the page of window " + label_ + ": " + std::string(why));
  webkit_web_view_load_uri(view_, waiting_uri_.c_str());
  waiting_uri_.clear();
}

void AppWindow::on_destroy(GtkWidget* /*widget*/, gpointer self) {
  auto* window = static_cast<AppWindow*>(self);
  if (window->on_destroyed_) window->on_destroyed_(window);
  delete window;
}

// A hidden window loses the window manager's frame and the next map brings a new one; a change of
// size gives the frame its default input shape again.
gboolean AppWindow::on_map_or_configure(GtkWidget* widget, GdkEvent* event, gpointer self) {
  auto* window = static_cast<AppWindow*>(self);
  if (window->click_through_) match_frame_input_shape(widget, true);
  // The window reports its new size only after this event.
  if (event->type == GDK_CONFIGURE) {
    window->shape_for(LogicalSize{event->configure.width, event->configure.height});
  } else {
    window->refresh_visible_area();
  }
  return FALSE;
}

void AppWindow::set_visible_area(VisibleAreaOf area) {
  visible_area_ = std::move(area);
  refresh_visible_area();
}

void AppWindow::refresh_visible_area() {
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_, &width, &height);
  shape_for(LogicalSize{width, height});
}

void AppWindow::shape_for(LogicalSize inner) {
  if (visible_area_) shape_to_visible_area(GTK_WIDGET(window_), visible_area_(inner));
}

void AppWindow::show() {
  load_waiting_page("shown");
  gtk_widget_show(GTK_WIDGET(window_));
}

void AppWindow::hide() {
  gtk_widget_hide(GTK_WIDGET(window_));
}

void AppWindow::focus() {
  gtk_window_present(window_);
}

void AppWindow::close() {
  gtk_widget_destroy(GTK_WIDGET(window_));
}

void AppWindow::set_click_through(bool enabled) {
  // An empty input shape lets every pointer event fall through to the window below, on the
  // window and on the window manager's frame around it.
  click_through_ = enabled;
  cairo_region_t* empty = enabled ? cairo_region_create() : nullptr;
  gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), empty);
  if (empty != nullptr) cairo_region_destroy(empty);
  match_frame_input_shape(GTK_WIDGET(window_), enabled);
}

void AppWindow::set_focusable(bool focusable) {
  gtk_window_set_accept_focus(window_, focusable ? TRUE : FALSE);
  gtk_window_set_focus_on_map(window_, focusable ? TRUE : FALSE);
}

void AppWindow::set_decorated(bool decorated) {
  gtk_window_set_decorated(window_, decorated ? TRUE : FALSE);
}

void AppWindow::set_all_workspaces(bool enabled) {
  if (enabled) {
    gtk_window_stick(window_);
  } else {
    gtk_window_unstick(window_);
  }
}

bool AppWindow::is_visible() const {
  return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
}

bool AppWindow::is_focused() const {
  return gtk_window_is_active(window_) != FALSE;
}

bool AppWindow::is_maximized() const {
  return gtk_window_is_maximized(window_) != FALSE;
}

bool AppWindow::is_minimized() const {
  return has_state(window_, GDK_WINDOW_STATE_ICONIFIED);
}

bool AppWindow::is_fullscreen() const {
  return has_state(window_, GDK_WINDOW_STATE_FULLSCREEN);
}

bool AppWindow::is_decorated() const {
  return gtk_window_get_decorated(window_) != FALSE;
}

bool AppWindow::is_resizable() const {
  return gtk_window_get_resizable(window_) != FALSE;
}

int AppWindow::scale_factor() const {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window_));
}

void AppWindow::set_fullscreen(bool fullscreen) {
  if (fullscreen) {
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
}

void AppWindow::maximize() {
  gtk_window_maximize(window_);
}

void AppWindow::unmaximize() {
  gtk_window_unmaximize(window_);
}

void AppWindow::minimize() {
  gtk_window_iconify(window_);
}

void AppWindow::set_position(LogicalPosition position) {
  if (overlay_) {
    place_overlay_surface(window_, position.x, position.y);
    return;
  }
  gtk_window_move(window_, position.x, position.y);
}

void AppWindow::start_dragging() {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
}

namespace {

void script_finished(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ScriptDone> done(static_cast<ScriptDone*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    std::string text = error != nullptr ? error->message : "the script gave no value";
    if (error != nullptr) g_error_free(error);
    (*done)(fail(std::move(text)));
    return;
  }
  gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  std::string answer = json != nullptr ? json : "null";
  g_free(json);
  g_object_unref(value);
  (*done)(std::move(answer));
}

}  // namespace

void AppWindow::run_script(const std::string& script, ScriptDone done) {
  // The callback owns only its function: the view may be gone when the evaluation ends.
  if (!done) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return;
  }
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, script_finished,
                                      new ScriptDone(std::move(done)));
}

}  // namespace murmurpad::host
