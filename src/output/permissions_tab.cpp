/*
 * Tells the page the permission state, raises the main window and then asks the page to switch
 * tabs. The window work runs on the main thread while the caller waits for it up to a bound. The
 * status event goes out first, so it is sent even when the window cannot be shown; the tab event
 * follows only after a successful raise.
 */
#include "output/permissions_tab.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "commands/front_end_events.hpp"
#include "host/window_registry.hpp"
#include "runtime/clock.hpp"
#include "runtime/main_thread.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

namespace murmurpad::output {
namespace {

using namespace std::chrono_literals;

constexpr auto kStayAbove = 1s;
constexpr auto kPermissionsTabBound = 1000ms;

enum class Shown { Missing, Shown };

boost::asio::awaitable<void> stop_staying_above() {
  co_await runtime::sleep_for(kStayAbove);
  runtime::run_on_main([] {
    // Looked up again rather than kept from the raise, since the window may have gone during the
    // sleep.
    if (host::AppWindow* main = host::find_window("main")) {
      gtk_window_set_keep_above(main->gtk_window(), FALSE);
    }
  });
}

}  // namespace

Result<> show_permissions_tab(platform::PermissionStatus microphone, bool accessibility_trusted) {
  nlohmann::ordered_json status;
  status["type"] = "permission_status_update";
  // Every status other than Granted reaches the page as false.
  status["microphone"] = microphone == platform::PermissionStatus::Granted;
  status["accessibility"] = accessibility_trusted;
  commands::emit_event("permission-status-update", status);

  auto shown = runtime::query_on_main<Result<Shown>>(
      []() -> Result<Shown> {
        host::AppWindow* main = host::find_window("main");
        if (main == nullptr) return Shown::Missing;
        main->show();
        main->focus();
        gtk_window_set_keep_above(main->gtk_window(), TRUE);
        return Shown::Shown;
      },
      kPermissionsTabBound);
  // The outer result fails when the query itself does, for example at its time limit; the inner
  // one belongs to the code run on the main thread. A missing window is a value there, not an
  // error, so that it gets its own message.
  if (!shown) return fail("显示窗口失败: " + shown.error());
  if (!*shown) return fail("显示窗口失败: " + shown->error());
  if (**shown == Shown::Missing) return fail("无法获取主窗口");
  // Detached, so the caller does not wait out the second.
  runtime::spawn_detached(runtime::global().executor(), stop_staying_above());

  nlohmann::ordered_json tab;
  tab["activeTab"] = "permissions";
  tab["transcriptionText"] = "";
  commands::emit_event("switch-to-permissions-tab", tab);
  return {};
}

}  // namespace murmurpad::output
