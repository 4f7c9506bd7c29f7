// Converts an icon file as the icon commands do (the image loader of an SVG reaches fontconfig
// through librsvg and pango, which keep what they set up until the process ends), then leaks one
// allocation of 48 bytes of its own: the check that the tests' leak suppressions hide the first
// and still report the second.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

namespace {

void* volatile g_dropped = nullptr;

// The pointer is stored and then forgotten, so nothing reaches the block at exit.
__attribute__((noinline)) void leak_of_our_own() {
  g_dropped = std::malloc(48);
  g_dropped = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: icon_leak_probe <icon file>\n");
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(argv[1], 64, 64, &error);
  if (pixbuf == nullptr) {
    std::fprintf(stderr, "%s\n", error != nullptr ? error->message : "the icon did not load");
    g_clear_error(&error);
    return 3;
  }
  g_object_unref(pixbuf);
  leak_of_our_own();
  return 0;
}
