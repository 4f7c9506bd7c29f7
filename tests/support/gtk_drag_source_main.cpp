// A small GTK 3 program that plays a file manager in the file-drop tests: one window whose
// area is a drag source offering "text/uri-list" with the URIs given as arguments. Once the
// window is mapped it prints "ready <x> <y>", the root coordinates of the area's centre, and
// "dropped" when a drag of it ends accepted. It runs until it is ended.
#include <gtk/gtk.h>

#include <cstdio>
#include <vector>

namespace {

std::vector<gchar*> uris;

void on_drag_data_get(GtkWidget* /*widget*/, GdkDragContext* /*context*/,
                      GtkSelectionData* data, guint /*info*/, guint /*time*/, gpointer /*user*/) {
  gtk_selection_data_set_uris(data, uris.data());
}

void on_drag_end(GtkWidget* /*widget*/, GdkDragContext* context, gpointer /*user*/) {
  if (gdk_drag_context_get_selected_action(context) != 0) {
    std::printf("dropped\n");
    std::fflush(stdout);
  }
}

gboolean report_ready(gpointer area) {
  GtkWidget* widget = GTK_WIDGET(area);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window == nullptr || !gtk_widget_get_mapped(widget)) return G_SOURCE_CONTINUE;
  int x = 0;
  int y = 0;
  gdk_window_get_origin(window, &x, &y);
  GtkAllocation box;
  gtk_widget_get_allocation(widget, &box);
  std::printf("ready %d %d\n", x + box.x + box.width / 2, y + box.y + box.height / 2);
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  for (int i = 1; i < argc; ++i) uris.push_back(argv[i]);
  uris.push_back(nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
  gtk_window_move(GTK_WINDOW(window), 20, 20);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("drag me"));
  const GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  gtk_container_add(GTK_CONTAINER(window), area);

  gtk_widget_show_all(window);
  g_timeout_add(50, report_ready, area);
  gtk_main();
  return 0;
}
