// The front window as the matcher sees it, from windows of this process on a private X server
// with a window manager.
#include "styles/front_window.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
// After GoogleTest: Xlib's macros (None) clash with its names.
#include <gdk/gdkx.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "support/desktop_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::styles {
namespace {

using namespace std::chrono_literals;

GtkWidget* show_window(const char* title, int width, int height) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_widget_set_size_request(window, width, height);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  return window;
}

// Turns the main loop until `probe` answers something `done` accepts, for at most ten seconds.
template <class Done>
Result<FrontWindow> probe_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  Result<FrontWindow> window = fail("not probed");
  while (std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    window = probe_front_window();
    if (done(window)) break;
    g_usleep(50'000);
  }
  return window;
}

TEST(FrontWindowDesktop, TheLargeWindowOfTheActiveProcess) {
  testing::TempHome home;
  testing::DesktopSession desktop;
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  // The class of WM_CLASS for the windows made from now on.
  gdk_set_program_class("MurmurpadProbe");

  const char* title = "Draft — ünïcode notes";
  GtkWidget* large = show_window(title, 320, 200);
  auto found = probe_until([](const Result<FrontWindow>& w) { return w.has_value(); });
  ASSERT_TRUE(found) << found.error();
  const std::string large_id =
      std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(large)));

  // A small window of the same process on top, and active: passed over.
  GtkWidget* small = show_window("tip", 40, 40);
  auto window = probe_until([&](const Result<FrontWindow>& w) {
    return w && gtk_widget_get_mapped(small) && w->window_id == large_id;
  });
  ASSERT_TRUE(window) << window.error();
  EXPECT_EQ(window->window_id, large_id);
  EXPECT_EQ(window->app_name, "MurmurpadProbe");
  EXPECT_EQ(window->title, title);
  EXPECT_EQ(window->process_id, ::getpid());
  EXPECT_EQ(window->process_path, std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_FALSE(window->focused_title);

  // Once the large window is gone only the small one is left: nothing qualifies.
  gtk_widget_destroy(large);
  auto none = probe_until([](const Result<FrontWindow>& w) { return !w.has_value(); });
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Failed to get active window");
  gtk_widget_destroy(small);
}

TEST(FrontWindowDesktop, NoWindowOrNoServerFails) {
  testing::TempHome home;
  {
    testing::DesktopSession desktop;
    auto window = probe_front_window();
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error(), "Failed to get active window");
  }
  testing::ScopedEnv no_display("DISPLAY", std::nullopt);
  auto window = probe_front_window();
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error(), "Failed to get active window");
}

}  // namespace
}  // namespace murmurpad::styles
