/*
 * Shows, focuses and hides windows by label, and sets the main window's taskbar hints. Requests go
 * to the main thread as closures that look the window up by label there, so no window pointer
 * crosses threads. Showing and hiding wait a bounded time for the answer; overlay set-up has a
 * shorter limit of its own. Two GTK handlers on the main window build on the same functions: a
 * close request hides the window, and a focus gain with a permission return pending brings it
 * forward and tells the pages to switch tab.
 */
#include "host/window_activation.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>
#include <string>

#include "commands/front_end_events.hpp"
#include "host/log_targets.hpp"
#include "host/window_registry.hpp"
#include "log/log.hpp"
#include "runtime/main_thread.hpp"

namespace murmurpad::host {
namespace {

constexpr std::string_view kMainLabel = "main";
// The show operations wait for the main thread at most this long, so a caller on another thread
// is never held by a main loop that has ended.
constexpr std::chrono::seconds kShowAnswerLimit{2};

// Only the main window carries the policy, so without it nothing changes. The GTK hints say
// "skip", hence the inversion: shown = true sets both to FALSE.
void set_taskbar_entry(bool shown) {
  runtime::run_on_main([shown] {
    if (AppWindow* main = find_window(kMainLabel)) {
      gtk_window_set_skip_taskbar_hint(main->gtk_window(), shown ? FALSE : TRUE);
      gtk_window_set_skip_pager_hint(main->gtk_window(), shown ? FALSE : TRUE);
    }
  });
}

// Presenting with the server's current time counts as a user request, so the window manager's
// focus-stealing prevention lets the window take the focus.
void present(AppWindow& window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
  guint32 time = GDK_CURRENT_TIME;
  // The server time can be asked only through a realized X11 window; in other cases
  // GDK_CURRENT_TIME is passed on.
  if (native != nullptr && GDK_IS_X11_WINDOW(native)) time = gdk_x11_get_server_time(native);
  gtk_window_present_with_time(window.gtk_window(), time);
}

// Flattens two nested results: the outer one fails when the main thread's answer could not be had,
// the inner one is the work's own. Callers see a single error either way.
Result<> on_main_bounded(std::move_only_function<Result<>()> work) {
  auto answer = runtime::query_on_main<Result<>>(
      std::move(work), std::chrono::duration_cast<std::chrono::milliseconds>(kShowAnswerLimit));
  if (!answer) return fail(answer.error());
  return *answer;
}

gboolean on_main_delete(GtkWidget*, GdkEvent*, gpointer) {
  set_activation_policy_accessory();
  if (auto hidden = hide_window_request(kMainLabel); !hidden) {
    log::error(kWindowUtilsTarget, hidden.error());
  }
  return TRUE;  // the main window is never destroyed by its close button
}

gboolean on_main_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  const auto* state = static_cast<const core::AppState*>(data);
  // Taking the flag with exchange makes one notice act once: the focus gain caused by presenting
  // the window below finds it already false and stops here.
  if (!state->permission_return_pending->exchange(false)) return FALSE;
  if (AppWindow* main = find_window(kMainLabel)) {
    if (!(main->is_visible() && main->is_focused())) {
      if (auto shown = show_and_focus_window(kMainLabel); !shown) {
        log::error(kWindowUtilsTarget,
                   "Failed to show window on notification click: " + shown.error());
      }
    }
  } else {
    log::error(kWindowUtilsTarget,
               "Failed to show window on notification click: Main window not found");
  }
  // Sent even when the window could not be shown, so the undelivered text is taken out in that
  // case too.
  emit_switch_to_permissions_tab(*state);
  // FALSE lets GTK go on with its own focus handling.
  return FALSE;
}

void free_state(gpointer data, GClosure*) {
  delete static_cast<core::AppState*>(data);
}

}  // namespace

void set_activation_policy_regular() {
  set_taskbar_entry(true);
}

void set_activation_policy_accessory() {
  set_taskbar_entry(false);
}

// The policy changes before the window is looked up, so an unknown label still gives the main
// window its taskbar entry. The label is copied because the closure must not depend on the
// caller's characters.
Result<> show_and_focus_window(std::string_view label) {
  set_activation_policy_regular();
  return on_main_bounded([label = std::string(label)]() -> Result<> {
    AppWindow* window = find_window(label);
    if (window == nullptr) return fail("Failed to show window: Window " + label + " not found");
    window->show();
    present(*window);
    return {};
  });
}

Result<> show_settings_window() {
  return on_main_bounded([]() -> Result<> {
    AppWindow* main = find_window(kMainLabel);
    if (main == nullptr) return fail("Main window not found");
    // Comes after the lookup, unlike in show_and_focus_window, so a missing main window leaves the
    // hints untouched.
    set_activation_policy_regular();
    main->show();
    gtk_window_deiconify(main->gtk_window());
    present(*main);
    return {};
  });
}

// Both failures, no answer from the main thread and an error from hide_window, get the same
// prefix, as in "Failed to hide window: Window main not found".
Result<> hide_window_request(std::string_view label) {
  auto hidden = runtime::query_on_main<Result<>>(
      [label = std::string(label)] { return hide_window(label); },
      std::chrono::duration_cast<std::chrono::milliseconds>(kShowAnswerLimit));
  if (!hidden) return fail("Failed to hide window: " + hidden.error());
  if (!*hidden) return fail("Failed to hide window: " + hidden->error());
  return {};
}

void configure_overlay_window(std::string_view label) {
  auto configure = [label = std::string(label)] {
    AppWindow* window = find_window(label);
    if (window == nullptr) {
      log::warn(kWindowUtilsTarget, "🪟 [Overlay] Unable to access the window '" + label + "'");
      return;
    }
    GtkWindow* gtk = window->gtk_window();
    window->set_decorated(false);
    gtk_window_set_keep_above(gtk, TRUE);
    window->set_all_workspaces(true);
    gtk_window_set_skip_taskbar_hint(gtk, TRUE);
    gtk_window_set_skip_pager_hint(gtk, TRUE);
    window->set_focusable(false);
    window->set_click_through(true);
    log::info(kWindowUtilsTarget,
              "🪟 [Overlay] Configured '" + label + "' as a non-activating overlay");
  };
  auto done = runtime::query_on_main<void>(std::move(configure), kOverlayConfigurationLimit);
  if (!done) {
    log::warn(kWindowUtilsTarget, "🪟 [Overlay] Configuration timeout or error: " + done.error());
  }
}

void attach_main_window_handler(const core::AppState& state) {
  AppWindow* main = find_window(kMainLabel);
  if (main == nullptr) return;
  GtkWidget* widget = GTK_WIDGET(main->gtk_window());
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_main_delete), nullptr);
  // The handler gets its own heap copy of the state, so the caller's reference need not outlive
  // this call; free_state deletes the copy when GTK drops the connection.
  g_signal_connect_data(widget, "focus-in-event", G_CALLBACK(on_main_focus_in),
                        new core::AppState(state), free_state, GConnectFlags{});
}

void emit_switch_to_permissions_tab(const core::AppState& state) {
  // Exchanging with nullopt takes the text out, so it is delivered once; a second call with
  // nothing new sends an empty string.
  std::optional<std::string> text = state.undelivered_text->exchange(std::nullopt);
  nlohmann::ordered_json payload;
  payload["activeTab"] = "permissions";
  payload["transcriptionText"] = text.value_or("");
  commands::emit_event("switch-to-permissions-tab", payload);
}

}  // namespace murmurpad::host
