#include "host/file_drop.hpp"

#include <nlohmann/json.hpp>

#include "host/bridge.hpp"
#include "host/web_log_target.hpp"
#include "log/log.hpp"

namespace murmurpad::host {
namespace {

// Per web view: whether an outside drag is over it, and whether its dropped data is awaited.
struct DropState {
  std::string label;
  bool inside = false;
  bool awaiting_data = false;
};

GdkAtom uri_list_atom() {
  return gdk_atom_intern_static_string("text/uri-list");
}

// A drag from another program that carries a URI list; drags that start in this process (the
// page's own) are left to WebKit.
bool is_outside_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  const GdkAtom wanted = uri_list_atom();
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr;
       target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == wanted) return true;
  }
  return false;
}

gboolean on_drag_motion(GtkWidget* /*view*/, GdkDragContext* context, gint /*x*/, gint /*y*/,
                        guint time, gpointer data) {
  if (!is_outside_file_drag(context)) return FALSE;
  auto* state = static_cast<DropState*>(data);
  if (!state->inside) {
    state->inside = true;
    emit_to_window(state->label, kDragEnterEvent, "{}");
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_drag_leave(GtkWidget* view, GdkDragContext* /*context*/, guint /*time*/, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (!state->inside) return;
  state->inside = false;
  emit_to_window(state->label, kDragLeaveEvent, "{}");
  g_signal_stop_emission_by_name(view, "drag-leave");
}

gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint /*x*/, gint /*y*/, guint time,
                      gpointer data) {
  if (!is_outside_file_drag(context)) return FALSE;
  static_cast<DropState*>(data)->awaiting_data = true;
  gtk_drag_get_data(view, context, uri_list_atom(), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* view, GdkDragContext* context, gint /*x*/, gint /*y*/,
                           GtkSelectionData* selection, guint /*info*/, guint time, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (!state->awaiting_data) return;
  state->awaiting_data = false;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  gchar** uris = gtk_selection_data_get_uris(selection);
  const std::vector<std::string> paths = dropped_paths(uris);
  g_strfreev(uris);
  gtk_drag_finish(context, TRUE, FALSE, time);
  log::debug(kWebLogTarget,
             "Files dropped on window " + state->label + ": " + std::to_string(paths.size()));
  emit_to_window(state->label, kDropEvent, drop_payload(paths));
}

// A "file:" URI may name another machine ("file://server/share/x"); its path is not a file here.
bool is_this_host(const gchar* host) {
  if (host == nullptr || *host == '\0') return true;
  return g_ascii_strcasecmp(host, "localhost") == 0 ||
         g_ascii_strcasecmp(host, g_get_host_name()) == 0;
}

void free_state(gpointer data) {
  delete static_cast<DropState*>(data);
}

}  // namespace

std::vector<std::string> dropped_paths(const char* const* uris) {
  std::vector<std::string> paths;
  if (uris == nullptr) return paths;
  for (const char* const* uri = uris; *uri != nullptr; ++uri) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(*uri, &host, nullptr);
    if (path != nullptr && is_this_host(host) && g_utf8_validate(path, -1, nullptr)) {
      paths.emplace_back(path);
    }
    g_free(path);
    g_free(host);
  }
  return paths;
}

std::string drop_payload(const std::vector<std::string>& paths) {
  return nlohmann::json{{"paths", paths}}.dump();
}

void attach_file_drop(WebKitWebView* view, const std::string& label) {
  // The state lives as long as the view. The handlers run before WebKit's own (theirs run last),
  // so a drag taken here never reaches the page as a web drag.
  auto* state = new DropState{label};
  g_object_set_data_full(G_OBJECT(view), "murmurpad-file-drop", state, free_state);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), state);
}

}  // namespace murmurpad::host
