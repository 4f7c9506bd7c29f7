/*
 * Takes a one-time snapshot of the compositor's windows and returns the active one. The manager's
 * listener adds a Toplevel for each window, and the handle's listener fills it in during the round
 * trips made by focused_toplevel(). Everything runs on the calling thread, so no locking is
 * needed. The handles are destroyed before the function returns, whether or not the compositor
 * answered.
 */
#include "platform/linux/wayland/focused_toplevel.hpp"

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/linux/wayland/wayland_connection.hpp"

namespace murmurpad::platform::wayland {
namespace {

// Held by unique_ptr because its address is given to the handle's listener; it must not move when
// the vector grows.
struct Toplevel {
  zwlr_foreign_toplevel_handle_v1* handle = nullptr;
  FocusedToplevel shown;
  bool activated = false;
};

using Toplevels = std::vector<std::unique_ptr<Toplevel>>;

void on_title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
  static_cast<Toplevel*>(data)->shown.title = title;
}
void on_app_id(void* data, zwlr_foreign_toplevel_handle_v1*, const char* app_id) {
  static_cast<Toplevel*>(data)->shown.app_id = app_id;
}
void on_output(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void on_state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
  auto* toplevel = static_cast<Toplevel*>(data);
  // Each event carries the complete set of states, so a window that lost the focus is recognised
  // by the missing entry. The size is in bytes: 8 means two states.
  toplevel->activated = false;
  const auto* each = static_cast<const std::uint32_t*>(states->data);
  for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
    if (each[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) toplevel->activated = true;
  }
}
void on_done(void*, zwlr_foreign_toplevel_handle_v1*) {}
// A window closed during the round trips no longer counts as active, but its handle stays in the
// list to be destroyed with the others.
void on_closed(void* data, zwlr_foreign_toplevel_handle_v1*) {
  static_cast<Toplevel*>(data)->activated = false;
}

// on_output serves both entering and leaving an output.
constexpr zwlr_foreign_toplevel_handle_v1_listener kToplevelListener = {
    on_title, on_app_id, on_output, on_output, on_state, on_done, on_closed};

void on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                 zwlr_foreign_toplevel_handle_v1* handle) {
  auto* toplevels = static_cast<Toplevels*>(data);
  auto toplevel = std::make_unique<Toplevel>();
  toplevel->handle = handle;
  // Added at once, so that the title, id and state events that follow find a listener.
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kToplevelListener, toplevel.get());
  toplevels->push_back(std::move(toplevel));
}
void on_finished(void*, zwlr_foreign_toplevel_manager_v1*) {}

constexpr zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {on_toplevel, on_finished};

}  // namespace

Result<std::optional<FocusedToplevel>> focused_toplevel() {
  Result<WaylandConnection> connection = WaylandConnection::open(true);
  if (!connection) return fail(connection.error());
  zwlr_foreign_toplevel_manager_v1* manager = connection->globals().toplevels;
  if (manager == nullptr) {
    return fail("The compositor offers no list of windows (zwlr_foreign_toplevel_manager_v1)");
  }
  Toplevels toplevels;
  zwlr_foreign_toplevel_manager_v1_add_listener(manager, &kManagerListener, &toplevels);
  // The first round trip brings the toplevels, the second their properties.
  const bool answered = wl_display_roundtrip(connection->display()) >= 0 &&
                        wl_display_roundtrip(connection->display()) >= 0;
  std::optional<FocusedToplevel> focused;
  for (const auto& toplevel : toplevels) {
    // The first activated window wins if several are.
    if (toplevel->activated && !focused) focused = toplevel->shown;
    zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
  }
  // Checked after the handles are freed; a window found before the connection failed is not
  // returned.
  if (!answered) return fail(display_error(connection->display(), "the list of windows"));
  return focused;
}

}  // namespace murmurpad::platform::wayland
