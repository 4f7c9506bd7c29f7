// Where the panel sits on a monitor, from GDK on a private X server with a window manager.
#include "platform/linux/desktop/gdk_screens.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>

#include "runtime/main_thread.hpp"
#include "support/desktop_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::platform::desktop {
namespace {

using namespace std::chrono_literals;

class GdkScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // The test thread is the main thread, so the service asks GDK inline.
    runtime::install_main_thread([] {});
  }

  // A panel window along the bottom edge that reserves `height` pixels.
  GtkWidget* bottom_panel(int height) {
    GtkWidget* panel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_type_hint(GTK_WINDOW(panel), GDK_WINDOW_TYPE_HINT_DOCK);
    gtk_window_set_default_size(GTK_WINDOW(panel), 1600, height);
    gtk_window_move(GTK_WINDOW(panel), 0, 1000 - height);
    gtk_widget_realize(panel);
    const long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, 1599};
    gdk_property_change(gtk_widget_get_window(panel),
                        gdk_atom_intern("_NET_WM_STRUT_PARTIAL", FALSE),
                        gdk_atom_intern("CARDINAL", FALSE), 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(strut), 12);
    gtk_widget_show_all(panel);
    return panel;
  }

  murmurpad::testing::TempHome home_;
  murmurpad::testing::DesktopSession desktop_;
  GdkScreens screens_;
};

TEST_F(GdkScreensTest, AMonitorWithoutAPanelHasAHiddenDockAndItsWholeAreaToUse) {
  const ScreenMetrics metrics =
      screens_.screen_metrics({.x = 0, .y = 0, .width = 1600, .height = 1000, .scale_factor = 1.0});
  ASSERT_TRUE(metrics.dock);
  EXPECT_EQ(*metrics.dock, (DockInfo{DockPosition::Hidden, 0.0}));
  EXPECT_EQ(metrics.work_area, (Rect{0, 0, 1600, 1000}));
  EXPECT_EQ(metrics.at_zero_y, true);
  EXPECT_EQ(metrics.effective_scale, 1.0);

  // Physical pixels are matched after scaling; two pixels off matches nothing.
  EXPECT_TRUE(
      screens_.screen_metrics({.x = 0, .y = 0, .width = 3201, .height = 2000, .scale_factor = 2.0})
          .dock);
  const ScreenMetrics off =
      screens_.screen_metrics({.x = 0, .y = 0, .width = 1602, .height = 1000, .scale_factor = 1.0});
  EXPECT_FALSE(off.dock);
  EXPECT_FALSE(off.at_zero_y);
  EXPECT_EQ(off.reported_scale, 1.0);
}

TEST_F(GdkScreensTest, APanelAlongTheBottomIsTheDockWithItsThickness) {
  GtkWidget* panel = bottom_panel(70);
  std::optional<DockInfo> dock;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    while (gtk_events_pending()) gtk_main_iteration();
    dock = screens_.dock_info({.x = 0, .y = 0, .width = 1600, .height = 1000, .scale_factor = 1.0});
    if (dock && dock->position == DockPosition::Bottom) break;
    g_usleep(20000);
  }
  ASSERT_TRUE(dock);
  EXPECT_EQ(*dock, (DockInfo{DockPosition::Bottom, 70.0}));
  gtk_widget_destroy(panel);
}

}  // namespace
}  // namespace murmurpad::platform::desktop
