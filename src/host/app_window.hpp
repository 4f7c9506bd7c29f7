// One application window: a GTK window holding a web view that shows a page of the embedded front
// end. Windows are known by label ("main", "bubble"); the registry (window_registry.hpp) owns
// them. Everything here runs on the main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "host/window_shape.hpp"
#include "runtime/result.hpp"

namespace murmurpad::host {

struct LogicalSize {
  int width = 0;
  int height = 0;
};

struct LogicalPosition {
  int x = 0;
  int y = 0;
};

// How a window is made. Sizes and positions are logical pixels (GDK scales them).
struct WindowOptions {
  std::string label;
  std::string page = "/";  // path of the page under the application's origin
  std::string title;
  LogicalSize size{800, 600};  // inner size
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;
  std::optional<LogicalPosition> position;
  bool visible = false;
  bool resizable = true;
  bool decorated = true;
  // A window that shows only part of its page: the page draws on an opaque black background and
  // the window is cut to what shows (set_visible_area). It shows see-through over the desktop
  // only by its opacity (gtk_widget_set_opacity), where a compositing manager blends it.
  bool transparent = false;
  bool always_on_top = false;
  bool all_workspaces = false;
  bool skip_taskbar = false;  // left out of taskbars and pagers
  // A small window that floats over the others (a utility window): window managers that tile
  // float it instead, and none lists it as a window of its own.
  bool floating = false;
  bool focusable = true;
  bool focus_on_map = true;
  bool click_through = false;  // pointer events pass to the windows below
  bool file_drop = false;  // files dragged in from other programs reach the page (file_drop.hpp)
  // The page waits until the main page settled, the window is first shown or kLateLoadDelaySeconds
  // passed, whichever comes first, so that it does not compete with the main page's start.
  bool load_after_main_page = false;
};

// How long a window waits for the main page to settle before it loads its page all the same: only
// for a main page that never settles, since a first show loads the page at once. A loaded machine
// settles the main page in well over 5 s.
inline constexpr int kLateLoadDelaySeconds = 30;

// The part of a transparent window that its page draws, for the window's inner size.
using VisibleAreaOf = std::function<std::optional<VisibleArea>(LogicalSize inner)>;

// Answers the JSON text of a script's value, or the error of the evaluation.
using ScriptDone = std::function<void(Result<std::string>)>;

class AppWindow {
 public:
  // Builds the window and starts loading its page (unless options.load_after_main_page); shown
  // only when options.visible. The window
  // deletes itself when its GTK window is destroyed, after `on_destroyed`. A `related` view lends
  // the new one its web process, so the windows of the application share one.
  AppWindow(const WindowOptions& options, WebKitWebView* related,
            std::function<void(AppWindow*)> on_destroyed);
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  void show();  // loads a page that still waits first
  void hide();
  void focus();
  void close();  // destroys the window

  void set_click_through(bool enabled);
  void set_focusable(bool focusable);
  void set_decorated(bool decorated);
  void set_all_workspaces(bool enabled);
  // The window is cut to what `area` answers (window_shape.hpp) at each map and resize, and
  // whenever `refresh_visible_area` is called.
  void set_visible_area(VisibleAreaOf area);
  void refresh_visible_area();

  bool is_visible() const;
  bool is_focused() const;
  bool is_maximized() const;
  bool is_minimized() const;
  bool is_fullscreen() const;
  bool is_always_on_top() const { return always_on_top_; }
  bool is_decorated() const;
  bool is_resizable() const;
  int scale_factor() const;

  void set_fullscreen(bool fullscreen);
  void maximize();
  void unmaximize();
  void minimize();
  void set_position(LogicalPosition position);
  // Moves the window with the pointer, as a title bar does; for the pages' drag regions.
  void start_dragging();

  // Runs `script` in the page's main world; `done`, when given, receives its value as JSON.
  void run_script(const std::string& script, ScriptDone done = {});

  // Starts loading a page that waits (options.load_after_main_page); `why` goes to the log.
  void load_waiting_page(std::string_view why);
  bool page_waits() const { return !waiting_uri_.empty(); }

 private:
  ~AppWindow() = default;
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_map_or_configure(GtkWidget* widget, GdkEvent* event, gpointer self);
  void shape_for(LogicalSize inner);

  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool always_on_top_ = false;
  bool overlay_ = false;  // a layer surface of the compositor (overlay_surface.hpp)
  bool click_through_ = false;
  VisibleAreaOf visible_area_;
  std::string waiting_uri_;  // the page's address until it starts loading
  std::function<void(AppWindow*)> on_destroyed_;
};

}  // namespace murmurpad::host
