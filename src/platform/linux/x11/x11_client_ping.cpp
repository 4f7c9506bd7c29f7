/*
 * Sends the active window a ping and waits, up to a limit, for the client to send it back to the
 * root window. It first checks that the window lists the ping among its protocols, then listens on
 * the root window just for the exchange. The answer is picked from the event queue by its stamp,
 * and afterwards the root window's leftovers are removed, so the connection's owner finds its
 * other events untouched.
 */
#include "platform/linux/x11/x11_client_ping.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <atomic>

namespace murmurpad::platform::x11 {
namespace {

Window active_window(Display* display, Window root) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  if (XGetWindowProperty(display, root, active, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) != Success ||
      data == nullptr) {
    return None;
  }
  // Xlib hands 32-bit property items over as longs, which is why the data reads as a Window. A
  // property of another type gives a count of 0 and so None.
  const Window window = count == 1 ? *reinterpret_cast<const Window*>(data) : None;
  XFree(data);
  return window;
}

bool answers_pings(Display* display, Window window, Atom ping) {
  Atom* protocols = nullptr;
  int count = 0;
  if (XGetWMProtocols(display, window, &protocols, &count) == 0) return false;
  const bool found = std::find(protocols, protocols + count, ping) != protocols + count;
  XFree(protocols);
  return found;
}

struct PingAnswer {
  Atom protocols;
  Atom ping;
  long stamp;
};

// Runs inside XCheckIfEvent, so it must not call Xlib. Comparing the stamp keeps a late answer to
// an earlier ping from passing for this one.
Bool is_answer(Display*, XEvent* event, XPointer arg) {
  const auto* wanted = reinterpret_cast<const PingAnswer*>(arg);
  return event->type == ClientMessage && event->xclient.message_type == wanted->protocols &&
         event->xclient.data.l[0] == static_cast<long>(wanted->ping) &&
         event->xclient.data.l[1] == wanted->stamp;
}

// An event of the root window's substructure, or a ping answer sent to it.
Bool is_root_notice(Display*, XEvent* event, XPointer arg) {
  const Window root = *reinterpret_cast<const Window*>(arg);
  // GenericEvent and what lies beyond carry no window to compare. MappingNotify is left for the
  // connection's owner.
  return event->type >= KeyPress && event->type < GenericEvent && event->type != MappingNotify &&
         event->xany.window == root;
}

}  // namespace

bool ping_active_client(Display* display, std::chrono::milliseconds limit) {
  Window root = DefaultRootWindow(display);
  const Window window = active_window(display, root);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  if (window == None || !answers_pings(display, window, ping)) return false;

  // The answer goes to the root window, for its substructure listeners (GTK's answer) or its
  // structure listeners (Qt's): listen for both, only meanwhile.
  XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
  // Shared by all callers and threads, so two pings in the process do not carry the same stamp.
  static std::atomic<long> last_stamp{0};
  const long stamp = ++last_stamp;
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = window;
  request.xclient.message_type = protocols;
  request.xclient.format = 32;
  request.xclient.data.l[0] = static_cast<long>(ping);
  request.xclient.data.l[1] = stamp;
  request.xclient.data.l[2] = static_cast<long>(window);
  // With an empty event mask the event goes to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &request);
  XFlush(display);

  // Other events stay in the queue for the connection's owner (the key map's change notices);
  // only the answer and what the root window sent meanwhile are taken out.
  PingAnswer wanted{.protocols = protocols, .ping = ping, .stamp = stamp};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool answered = false;
  for (;;) {
    XEvent event{};
    // The queue is checked before the time, so an answer that came in during the last poll still
    // counts.
    answered = XCheckIfEvent(display, &event, is_answer, reinterpret_cast<XPointer>(&wanted));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (answered || left.count() <= 0) break;
    pollfd connection{.fd = ConnectionNumber(display), .events = POLLIN, .revents = 0};
    // The remaining time was cut to whole milliseconds: with 3.7 ms left, left is 3 and the poll
    // waits up to 4. Other events or a signal may end it early, and the loop works out the time
    // again.
    poll(&connection, 1, static_cast<int>(left.count()) + 1);
  }
  XSelectInput(display, root, NoEventMask);
  // Root events the server sent before the mask was cleared are in the queue after this, so the
  // loop below can remove them.
  XSync(display, False);
  XEvent dropped{};
  while (XCheckIfEvent(display, &dropped, is_root_notice, reinterpret_cast<XPointer>(&root))) {
  }
  return answered;
}

}  // namespace murmurpad::platform::x11
