// A small GTK 3 program that plays the application receiving the text in the text output
// tests: one window with a text view, an entry, a password entry and a button. It prints
// "ready" once its window is mapped and answers each line on its standard input with one line:
//
//   focus view|entry|password|button   brings the window forward, focuses the widget: "ok"
//   focus nothing                      brings the window forward with no widget focused: "ok"
//   set-text view|entry <hex>          replaces the widget's text: "ok"
//   select <from> <to>                 selects characters from..to in the view: "ok"
//   active                             "yes" when the window has the keyboard focus, else "no"
//   iconify                            "ok"
//   text view|entry|password           the widget's text, hex-encoded UTF-8
//   clipboard                          the clipboard text, hex-encoded, or "none"
//   set-clipboard <hex>                takes the clipboard with the text: "ok"
//   set-clipboard-secret <hex>         the same, marked secret as password managers do: "ok"
//   set-clipboard-image <w> <h>        takes the clipboard with a w x h image: "ok"
//   quit                               "ok", then ends
//
// Texts travel hex-encoded so that any character and line break survives the line protocol.
#include <gtk/gtk.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "support/hex_text.hpp"

namespace {

struct Target {
  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;
  GtkWidget* entry = nullptr;
  GtkWidget* password = nullptr;
  GtkWidget* button = nullptr;
};

Target target;

using murmurpad::testing::from_hex;
using murmurpad::testing::to_hex;

void answer(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

GtkWidget* widget(const std::string& name) {
  if (name == "view") return target.view;
  if (name == "entry") return target.entry;
  if (name == "password") return target.password;
  if (name == "button") return target.button;
  return nullptr;
}

std::string widget_text(GtkWidget* w) {
  if (w == target.view) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string copy(text);
    g_free(text);
    return copy;
  }
  return gtk_entry_get_text(GTK_ENTRY(w));
}

void send_text(GtkClipboard*, GtkSelectionData* data, guint info, gpointer user) {
  const auto* text = static_cast<std::string*>(user);
  if (info == 1) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>("secret"), 6);
  } else {
    gtk_selection_data_set_text(data, text->c_str(), static_cast<gint>(text->size()));
  }
}

void drop_text(GtkClipboard*, gpointer user) {
  delete static_cast<std::string*>(user);
}

void set_secret_clipboard(const std::string& text) {
  GtkTargetEntry targets[] = {
      {const_cast<gchar*>("UTF8_STRING"), 0, 0},
      {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 0},
      {const_cast<gchar*>("x-kde-passwordManagerHint"), 0, 1},
  };
  gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, 3, send_text,
                              drop_text, new std::string(text));
}

void set_image_clipboard(int width, int height) {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(image, 0x3080c0ff);
  gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), image);
  g_object_unref(image);
}

bool handle(const std::string& line) {
  std::istringstream words(line);
  std::string verb;
  std::string name;
  words >> verb >> name;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (verb == "focus" && widget(name) != nullptr) {
    gtk_window_deiconify(GTK_WINDOW(target.window));
    gtk_window_present_with_time(GTK_WINDOW(target.window), GDK_CURRENT_TIME);
    gtk_widget_grab_focus(widget(name));
    answer("ok");
  } else if (verb == "focus" && name == "nothing") {
    gtk_window_deiconify(GTK_WINDOW(target.window));
    gtk_window_present_with_time(GTK_WINDOW(target.window), GDK_CURRENT_TIME);
    gtk_window_set_focus(GTK_WINDOW(target.window), nullptr);
    answer("ok");
  } else if (verb == "set-text" && widget(name) != nullptr) {
    std::string hex;
    words >> hex;
    if (widget(name) == target.view) {
      gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(target.view)),
                               from_hex(hex).c_str(), -1);
    } else {
      gtk_entry_set_text(GTK_ENTRY(widget(name)), from_hex(hex).c_str());
    }
    answer("ok");
  } else if (verb == "select") {
    const int from = std::stoi(name);
    int to = 0;
    words >> to;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(target.view));
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_iter_at_offset(buffer, &start, from);
    gtk_text_buffer_get_iter_at_offset(buffer, &end, to);
    gtk_text_buffer_select_range(buffer, &start, &end);
    answer("ok");
  } else if (verb == "active") {
    answer(gtk_window_is_active(GTK_WINDOW(target.window)) ? "yes" : "no");
  } else if (verb == "iconify") {
    gtk_window_iconify(GTK_WINDOW(target.window));
    answer("ok");
  } else if (verb == "text" && widget(name) != nullptr) {
    answer(to_hex(widget_text(widget(name))));
  } else if (verb == "clipboard") {
    gchar* text = gtk_clipboard_wait_for_text(clipboard);
    answer(text != nullptr ? to_hex(text) : "none");
    g_free(text);
  } else if (verb == "set-clipboard") {
    const std::string text = from_hex(name);
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    answer("ok");
  } else if (verb == "set-clipboard-secret") {
    set_secret_clipboard(from_hex(name));
    answer("ok");
  } else if (verb == "set-clipboard-image") {
    int height = 0;
    words >> height;
    set_image_clipboard(std::stoi(name), height);
    answer("ok");
  } else if (verb == "quit") {
    answer("ok");
    return false;
  } else {
    answer("unknown request: " + line);
  }
  return true;
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* line = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  std::string request(line, length);
  g_free(line);
  while (!request.empty() && (request.back() == '\n' || request.back() == '\r')) request.pop_back();
  if (!handle(request)) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// Once: on a Wayland display the window is mapped again when the compositor first lays it out.
gboolean announce(GtkWidget*, GdkEvent*, gpointer) {
  static bool announced = false;
  if (!announced) answer("ready");
  announced = true;
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  target.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(target.window), "Text output target");
  gtk_window_set_default_size(GTK_WINDOW(target.window), 480, 360);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  target.view = gtk_text_view_new();
  gtk_widget_set_size_request(target.view, 460, 200);
  target.entry = gtk_entry_new();
  target.password = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(target.password), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(target.password), GTK_INPUT_PURPOSE_PASSWORD);
  target.button = gtk_button_new_with_label("Send");
  gtk_box_pack_start(GTK_BOX(box), target.view, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), target.entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), target.password, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), target.button, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(target.window), box);
  g_signal_connect(target.window, "map-event", G_CALLBACK(announce), nullptr);
  g_signal_connect(target.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, nullptr);
  gtk_widget_show_all(target.window);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
