// resolve_style and match_current_style through the headless back end, against a window of this
// process on a private X server.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "command_session.hpp"
#include "styles/front_window.hpp"
#include "support/desktop_session.hpp"
#include "support/headless_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::styles {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::headless_request;
using nlohmann::json;
using testing_fixture::Batch;
using testing_fixture::run_batch;

// Turns the main loop until the front window's answer satisfies `done`, for at most ten seconds.
template <class Done>
bool wait_for_front(Done done) {
  // A steady clock keeps the limit at ten seconds even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Handles the pending events without blocking. The window belongs to this process, so it
    // cannot appear or vanish properly unless its own events are processed between probes.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done(probe_front_window())) return true;
    g_usleep(50'000);
  }
  return false;
}

std::vector<json> both_commands() {
  // The ids 1 to 3 are the keys by which the answers are read back. The first two requests must
  // agree, as both depend on the window, while the third names its style.
  return {headless_request(1, "match_current_style"),
          headless_request(2, "resolve_style", {{"styleMode", {{"type", "auto"}}}}),
          headless_request(3, "resolve_style",
                           {{"styleMode", {{"type", "specific"}, {"style_id", "email_formal"}}}})};
}

TEST(StyleModeDesktop, TheWindowInFrontChoosesTheStyle) {
  murmurpad::testing::TempHome home;
  murmurpad::testing::DesktopSession desktop;
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  murmurpad::testing::write_file(home.data_dir() / "styles/type_apps.json",
                                 R"({"coding": ["MurmurpadCoder"]})");
  // GDK writes the class when the window is realized, so it must be set before the window is
  // shown.
  gdk_set_program_class("MurmurpadCoder");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "notes.txt");
  gtk_widget_set_size_request(window, 320, 200);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  // Showing a window is asynchronous, and commands sent earlier could find no window in front.
  ASSERT_TRUE(wait_for_front([](const Result<FrontWindow>& front) {
    return front && front->app_name == "MurmurpadCoder";
  }));

  const Batch assigned = run_batch(both_commands());
  EXPECT_EQ(assigned.ok(1)["id"], "coding");
  EXPECT_EQ(assigned.ok(2)["id"], "coding");
  // A chosen style wins over the window's.
  EXPECT_EQ(assigned.ok(3)["id"], "email_formal");
  // Three requests but two matches: the request with a chosen style never looks at the window.
  EXPECT_EQ(assigned.log_count("🎨 [Styles] Matching current window"), 2u);
  EXPECT_EQ(assigned.log_count("🎨 [Styles] User type apps"), 2u);
  EXPECT_EQ(assigned.log_count("Coding: [\"MurmurpadCoder\"]"), 2u);

  gtk_widget_destroy(window);
  ASSERT_TRUE(wait_for_front([](const Result<FrontWindow>& front) { return !front; }));
  const Batch none = run_batch(both_commands());
  // A missing window is a successful null answer plus a log entry, not a failed command.
  EXPECT_EQ(none.ok(1), nullptr);
  EXPECT_EQ(none.ok(2), nullptr);
  EXPECT_EQ(none.ok(3)["id"], "email_formal");
  EXPECT_EQ(none.log_count("Failed to get foreground window: Failed to get active window"), 2u);
}

}  // namespace
}  // namespace murmurpad::styles
