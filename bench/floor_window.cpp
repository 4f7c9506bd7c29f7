// The floor of the desktop benchmarks: one GTK 3 window with one WebKitGTK view showing a small
// local page, the least a web-view application can be. It prints "ready" on standard output once
// the page has loaded and runs until it is killed. --pause-ms=N holds "ready" back for N ms after
// the load, for the pauses a page's own start takes before it shows.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <cstdio>
#include <string_view>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Floor</title></head>"
    "<body><h1>Floor</h1><p>A small local page.</p></body></html>";
constexpr std::string_view kPauseOption = "--pause-ms=";

guint g_pause_ms = 0;

gboolean announce_ready(gpointer) {
  std::puts("ready");
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (g_pause_ms == 0) {
    announce_ready(nullptr);
  } else {
    g_timeout_add(g_pause_ms, announce_ready, nullptr);
  }
}

// Answers false for an argument that is not --pause-ms=N.
bool read_pause(std::string_view argument) {
  if (!argument.starts_with(kPauseOption)) return false;
  const std::string_view digits = argument.substr(kPauseOption.size());
  const char* const last = digits.data() + digits.size();
  const auto [end, error] = std::from_chars(digits.data(), last, g_pause_ms);
  return error == std::errc() && end == last;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  for (int i = 1; i < argc; ++i) {
    if (!read_pause(argv[i])) {
      std::fprintf(stderr, "usage: floor_window [--pause-ms=N]\n");
      return 2;
    }
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "file:///");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
