// The bubble window of the application on a 2880 x 1800 private desktop at scale 2 with a
// 70-point panel along the bottom: created hidden at the placement above the panel.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/app_process.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/temp_home.hpp"

namespace murmurpad {
namespace {

using namespace std::chrono_literals;

class BubbleDesktop : public ::testing::Test {
 protected:
  testing::TempHome home;
  testing::DesktopSession desktop{testing::DesktopOptions{.width = 2880, .height = 1800}};
  testing::TempDir scratch;
  testing::ScopedEnv no_compositing{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"};

  // A panel along one edge that reserves `thickness` root pixels, drawn by this process.
  GtkWidget* panel(bool bottom, int thickness) {
    EXPECT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DOCK);
    gtk_window_set_default_size(GTK_WINDOW(window), bottom ? 2880 : thickness,
                                bottom ? thickness : 1800);
    gtk_window_move(GTK_WINDOW(window), 0, bottom ? 1800 - thickness : 0);
    gtk_widget_realize(window);
    long strut[12] = {};
    if (bottom) {
      strut[3] = thickness;
      strut[11] = 2879;
    } else {
      strut[0] = thickness;
      strut[5] = 1799;
    }
    gdk_property_change(gtk_widget_get_window(window),
                        gdk_atom_intern("_NET_WM_STRUT_PARTIAL", FALSE),
                        gdk_atom_intern("CARDINAL", FALSE), 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(strut), 12);
    gtk_widget_show_all(window);
    for (int i = 0; i < 50; ++i) {
      while (gtk_events_pending()) gtk_main_iteration();
      g_usleep(10000);
    }
    return window;
  }

  bool logged(const std::string& text) const {
    return testing::daily_log_text(home.path()).find(text) != std::string::npos;
  }

  void expect_created_at(const std::string& place) {
    testing::ScopedEnv scale{"GDK_SCALE", "2"};
    testing::AppProcess app(MURMURPAD_APP_TEST_HOST, {}, scratch.path() / "app.out");
    const std::string line =
        "✅ [STARTUP] Bubble window created, focus steal consumed and restored at " + place;
    EXPECT_TRUE(testing::eventually([&] { return logged(line); }, 40s, 50ms))
        << testing::daily_log_text(home.path());
  }
};

TEST_F(BubbleDesktop, ABottomPanelLiftsTheBubbleAboveIt) {
  GtkWidget* bar = panel(true, 140);
  expect_created_at("(560, 643)");
  gtk_widget_destroy(bar);
}

TEST_F(BubbleDesktop, APanelOnTheLeftLeavesTheDefaultGap) {
  GtkWidget* bar = panel(false, 140);
  expect_created_at("(560, 713)");
  gtk_widget_destroy(bar);
}

}  // namespace
}  // namespace murmurpad
