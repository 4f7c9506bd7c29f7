/*
 * Answers which window is in front, its name, bounds, process and executable, and asks the window
 * manager to activate a window. Each public query takes SharedDisplay's lock, reads the window
 * manager's properties from the root window, then those of the window concerned. The mutex is not
 * recursive, so helpers take the Display from their caller and must not lock it again. Windows can
 * vanish between two requests, which is why queries on a client window run inside an ErrorTrap and
 * check it before trusting the values. Where X names no active window, the name and detail queries
 * turn to the Wayland compositor.
 */
#include "platform/linux/desktop/ewmh_active_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/wayland/focused_toplevel.hpp"
#include "platform/linux/x11/x11_display.hpp"
#include "platform/linux/x11/x11_error_trap.hpp"

namespace murmurpad::platform::desktop {
namespace {

// The connection all these queries share, one query at a time: a connection per query would cost
// its set-up and the atoms' round trips each time. Opened at the first query, again after a
// failed open, and anew when $DISPLAY names another server than the one it was opened to.
class SharedDisplay {
 public:
  // The returned object carries the held mutex, so the connection belongs to the caller until that
  // object is destroyed. When opening fails, the mutex is released on return and the next call
  // tries again.
  static Result<SharedDisplay> lock() {
    struct Shared {
      std::mutex mutex;
      x11::DisplayPtr display;
      std::string name;  // $DISPLAY when it was opened
      // Not closed: their server may be gone, and Xlib ends the process on a broken connection.
      std::vector<Display*> abandoned;
    };
    // Allocated once and never deleted, so no destructor touches the connection or the mutex while
    // the process exits.
    static Shared* const shared = new Shared();
    std::unique_lock held(shared->mutex);
    const char* name = std::getenv("DISPLAY");
    // An unset $DISPLAY and an empty one compare as equal. With ":0" stored and ":1" now set, the
    // old connection is put aside and a new one opened below.
    if (shared->display && shared->name != (name ? name : "")) {
      shared->abandoned.push_back(shared->display.release());
    }
    if (!shared->display) {
      auto opened = x11::open_display();
      if (!opened) return fail(opened.error());
      shared->display = std::move(*opened);
      shared->name = name ? name : "";
    }
    return SharedDisplay(std::move(held), shared->display.get());
  }

  Display* get() const { return display_; }

 private:
  SharedDisplay(std::unique_lock<std::mutex> held, Display* display)
      : held_(std::move(held)), display_(display) {}

  std::unique_lock<std::mutex> held_;
  Display* display_;
};

// The items of a window property of 32-bit format (Xlib hands them over as longs).
std::vector<unsigned long> long_property(Display* display, Window window, const char* name,
                                         Atom type, long count) {
  // An absent property, one of another type and a failed request all give an empty vector, so
  // callers test for emptiness before indexing.
  Atom actual = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, count, False, type,
                         &actual, &format, &items, &after, &data) == Success &&
      data != nullptr && format == 32) {
    // On 64-bit Linux each 32-bit item takes eight bytes here; reading the data as 32-bit integers
    // would give wrong values.
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    values.assign(longs, longs + items);
  }
  if (data != nullptr) XFree(data);
  return values;
}

std::optional<std::string> text_property(Display* display, Window window, const char* name,
                                         Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::optional<std::string> text;
  // The length is in 32-bit units: 65536 of them let through at most 262144 bytes, and longer text
  // is cut.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 65536, False, type,
                         &actual, &format, &items, &after, &data) == Success &&
      data != nullptr && format == 8 && actual == type) {
    text.emplace(reinterpret_cast<const char*>(data), items);
  }
  if (data != nullptr) XFree(data);
  return text;
}

// WM_NAME in whatever encoding the client chose (STRING, COMPOUND_TEXT, UTF8_STRING).
std::optional<std::string> legacy_name(Display* display, Window window) {
  XTextProperty property{};
  if (XGetWMName(display, window, &property) == 0 || property.value == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> name;
  char** list = nullptr;
  int count = 0;
  // Negative results are errors; a positive one counts characters that could not be converted, and
  // such a partly converted name is still accepted. Only the first string of the list is used.
  if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && count > 0 &&
      list != nullptr) {
    name = list[0];
  }
  if (list != nullptr) XFreeStringList(list);
  XFree(property.value);
  return name;
}

std::optional<Window> active_window(Display* display) {
  auto values =
      long_property(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
  // The window manager may write window 0 to say that nothing is active; that is treated like a
  // missing property.
  if (values.empty() || values[0] == 0) return std::nullopt;
  return static_cast<Window>(values[0]);
}

// Empty when the link cannot be read, as when the process has ended or belongs to another user.
std::string executable_of(unsigned long pid) {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return error ? std::string() : exe.string();
}

// The class part of WM_CLASS comes first. Without it the name is the file name of the process's
// executable, so "/usr/bin/editor" gives "editor". With neither there is no name.
std::optional<std::string> application_name(Display* display, Window window) {
  XClassHint hint{};
  std::optional<std::string> name;
  if (XGetClassHint(display, window, &hint) != 0) {
    if (hint.res_class != nullptr && hint.res_class[0] != '\0') name = hint.res_class;
  }
  // Xlib allocates the two strings separately, so each is freed by itself, whichever was used.
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  if (name) return name;
  auto pid = long_property(display, window, "_NET_WM_PID", XA_CARDINAL, 1);
  if (pid.empty()) return std::nullopt;
  const std::string exe = executable_of(pid[0]);
  if (exe.empty()) return std::nullopt;
  return std::filesystem::path(exe).filename().string();
}

// Runs `query` on the shared connection against the active window, if there is one; the query's
// requests run inside an error trap.
template <class Query>
auto on_active_window(Query query)
    -> decltype(query(nullptr, Window{}, std::declval<x11::ErrorTrap&>())) {
  // Declared before the trap and so destroyed after it: the connection stays locked for as long as
  // the trap exists. A connection that cannot be opened counts as no active window here, which
  // lets callers go on to another source.
  auto display = SharedDisplay::lock();
  if (!display) return std::nullopt;
  Display* d = display->get();
  x11::ErrorTrap trap(d);
  auto window = active_window(d);
  if (!window) return std::nullopt;
  return query(d, *window, trap);
}

// Asks the window manager to activate `window`.
void request_activation(Display* d, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // a pager asks: the window manager obeys without heuristics
  event.xclient.data.l[1] = CurrentTime;
  // The message goes to the root window with these masks because that is where the window manager
  // listens for such requests. The window itself is named in the event only.
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  // Sends the request out without waiting for a reply, as no later call on this connection may
  // follow soon.
  XFlush(d);
}

// The focused window as a wlroots compositor tells it: a native Wayland window has the focus
// when the X server (XWayland's, if there is one) names none.
std::optional<wayland::FocusedToplevel> focused_wayland_window() {
  auto toplevel = wayland::focused_toplevel();
  // No answer, no focused window and an empty app_id all end as nullopt, so callers can use the
  // app_id as a name unchecked.
  if (!toplevel || !*toplevel || (*toplevel)->app_id.empty()) return std::nullopt;
  return **toplevel;
}

}  // namespace

std::optional<FrontApp> EwmhActiveWindow::frontmost_app_and_title() {
  // The trap is checked once after the reads, so a window destroyed halfway gives no mix of old
  // and missing values. An error or a missing application name also leads to the Wayland query
  // below; a missing title does not, and is left empty.
  auto front = on_active_window(
      [](Display* d, Window window, x11::ErrorTrap& trap) -> std::optional<FrontApp> {
        auto app = application_name(d, window);
        auto title = text_property(d, window, "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False));
        if (!title) title = legacy_name(d, window);
        if (trap.check() != Success || !app) return std::nullopt;
        return FrontApp{.app_name = std::move(*app), .window_title = title.value_or("")};
      });
  if (front) return front;
  auto toplevel = focused_wayland_window();
  if (!toplevel) return std::nullopt;
  return FrontApp{.app_name = std::move(toplevel->app_id),
                  .window_title = std::move(toplevel->title)};
}

// Bounds come from X alone, in root window coordinates; a native Wayland window gives nullopt.
std::optional<WindowBounds> EwmhActiveWindow::frontmost_window_bounds() {
  return on_active_window(
      [](Display* d, Window window, x11::ErrorTrap& trap) -> std::optional<WindowBounds> {
        XWindowAttributes attributes{};
        int x = 0;
        int y = 0;
        Window child = 0;
        if (XGetWindowAttributes(d, window, &attributes) == 0 ||
            XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child) == 0 ||
            trap.check() != Success) {
          return std::nullopt;
        }
        // left, right, top, bottom of the window manager's frame.
        auto extents = long_property(d, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
        // A window without a full set of four extents is taken to have no frame.
        if (extents.size() != 4) extents.assign(4, 0);
        // A client area at (100, 130) of 800 by 600 with extents 2, 2, 30, 2 gives x 98, y 100,
        // width 804 and height 632.
        return WindowBounds{.x = static_cast<double>(x) - static_cast<double>(extents[0]),
                            .y = static_cast<double>(y) - static_cast<double>(extents[2]),
                            .width = static_cast<double>(attributes.width) +
                                     static_cast<double>(extents[0] + extents[1]),
                            .height = static_cast<double>(attributes.height) +
                                      static_cast<double>(extents[2] + extents[3])};
      });
}

// Tells three cases apart: an error when there is no connection, has_active_window false when
// nothing is active, and true with pid left at its default when the window names no process.
Result<ActiveWindowOwner> active_window_owner() {
  auto display = SharedDisplay::lock();
  if (!display) return fail(display.error());
  Display* d = display->get();
  x11::ErrorTrap trap(d);
  ActiveWindowOwner owner;
  auto window = active_window(d);
  if (!window) return owner;
  owner.has_active_window = true;
  auto pid = long_property(d, *window, "_NET_WM_PID", XA_CARDINAL, 1);
  // A window destroyed since the window manager named it answers an error: no active window.
  if (trap.check() != Success) return ActiveWindowOwner{};
  if (!pid.empty() && pid[0] != 0) owner.pid = static_cast<int>(pid[0]);
  return owner;
}

// Walks the stack from the top and answers the name of the window it asked to activate. An empty
// string means that window has no known name; nullopt means that no window qualified.
Result<std::optional<std::string>> activate_topmost_window_of_other_process(int own_pid) {
  auto display = SharedDisplay::lock();
  if (!display) return fail(display.error());
  Display* d = display->get();
  x11::ErrorTrap trap(d);
  const Window root = DefaultRootWindow(d);
  // Bottom to top.
  const auto stacking = long_property(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 4096);
  for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
    const auto window = static_cast<Window>(*it);
    auto pid = long_property(d, window, "_NET_WM_PID", XA_CARDINAL, 1);
    // A window that names no process is not taken for our own and stays a candidate.
    if (!pid.empty() && static_cast<int>(pid[0]) == own_pid) continue;
    XWindowAttributes attributes{};
    // Windows that are not on display, such as minimised ones that were unmapped, are passed over.
    if (XGetWindowAttributes(d, window, &attributes) == 0 || attributes.map_state != IsViewable) {
      continue;
    }
    request_activation(d, window);
    auto name = application_name(d, window);
    if (trap.check() != Success) continue;
    return name.value_or("");
  }
  return std::optional<std::string>();
}

// Reads a property of the root window only, which cannot vanish like a client window, so no error
// trap is set.
Result<std::optional<unsigned long>> active_window_id() {
  auto display = SharedDisplay::lock();
  if (!display) return fail(display.error());
  auto window = active_window(display->get());
  if (!window) return std::optional<unsigned long>();
  return std::optional<unsigned long>(*window);
}

// Takes an id such as active_window_id gives. The window manager acts on the request in its own
// time, so success does not mean that the window has the focus already.
Result<> activate_window(unsigned long window) {
  auto display = SharedDisplay::lock();
  if (!display) return fail(display.error());
  Display* d = display->get();
  x11::ErrorTrap trap(d);
  request_activation(d, static_cast<Window>(window));
  if (trap.check() != Success) return fail("the window is gone");
  return {};
}

namespace {

// A native Wayland window with the focus, as far as the compositor tells: no process.
std::optional<FrontWindowDetails> wayland_front_window_details() {
  auto toplevel = focused_wayland_window();
  if (!toplevel) return std::nullopt;
  // The process, executable and window id keep their defaults, since the compositor's answer
  // supplies only a name and a title.
  FrontWindowDetails details;
  details.app_name = std::move(toplevel->app_id);
  details.title = std::move(toplevel->title);
  return details;
}

}  // namespace

// Describes the topmost sizeable window of the active window's process, which need not be the
// active window itself.
Result<std::optional<FrontWindowDetails>> front_window_details() {
  auto display = SharedDisplay::lock();
  if (!display) {
    // Without an X connection a Wayland answer still counts; the X error is reported only when
    // there is none.
    if (auto wayland = wayland_front_window_details()) return wayland;
    return fail(display.error());
  }
  Display* d = display->get();
  x11::ErrorTrap trap(d);
  std::optional<FrontWindowDetails> none;
  auto active = active_window(d);
  if (!active) return wayland_front_window_details();
  auto pid = long_property(d, *active, "_NET_WM_PID", XA_CARDINAL, 1);
  // The search below matches windows by process, so an active window without a process id ends it
  // with an empty answer, not an error.
  if (trap.check() != Success || pid.empty() || pid[0] == 0) return none;
  const Window root = DefaultRootWindow(d);
  // Bottom to top.
  const auto stacking = long_property(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 4096);
  for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
    const auto window = static_cast<Window>(*it);
    auto owner = long_property(d, window, "_NET_WM_PID", XA_CARDINAL, 1);
    if (owner.empty() || owner[0] != pid[0]) continue;
    XWindowAttributes attributes{};
    // Passes over small windows of the same process: with a 300 by 40 window on top of one of 1200
    // by 800, the lower one is described. Exactly 50 by 50 is accepted.
    if (XGetWindowAttributes(d, window, &attributes) == 0 || attributes.width < 50 ||
        attributes.height < 50) {
      continue;
    }
    auto title = text_property(d, window, "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False));
    if (!title) title = legacy_name(d, window);
    auto app = application_name(d, window);
    if (trap.check() != Success) continue;
    return FrontWindowDetails{.app_name = app.value_or(""),
                              .title = title.value_or(""),
                              .pid = static_cast<int>(pid[0]),
                              .executable = executable_of(pid[0]),
                              .window_id = window};
  }
  return none;
}

std::unique_ptr<PlatformActiveWindow> create_ewmh_active_window() {
  return std::make_unique<EwmhActiveWindow>();
}

}  // namespace murmurpad::platform::desktop
