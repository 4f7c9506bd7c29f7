/*
 * Registers the configuration commands over callbacks that read and write the atomics of a
 * StandInDesktop, then runs single commands through the dispatcher and waits for their reply. A
 * test sets flags to shape what the desktop reports, calls invoke(), and reads counters and flags
 * back. register_with_stand_ins() has to come before the first invoke(), and both sides share the
 * one desktop object.
 */
#include "config_in_process.hpp"

#include <chrono>
#include <future>

#include "commands/command_request.hpp"
#include "commands/dispatcher.hpp"
#include "core/app_state.hpp"
#include "runtime/clock.hpp"
#include "telemetry/user_stats_store.hpp"

namespace murmurpad::testing {
namespace {

// Polls the gate every 2 ms without blocking the thread, so a test can hold an opening halfway and
// act meanwhile. The flag and the counter change only once the gate is open.
boost::asio::awaitable<Result<>> open_stream(StandInDesktop* desktop) {
  while (!desktop->open_gate.load()) co_await runtime::sleep_for(std::chrono::milliseconds(2));
  desktop->stream_open = true;
  ++desktop->opens;
  co_return Result<>{};
}

}  // namespace

void register_with_stand_ins(StandInDesktop& desktop) {
  // The callbacks copy this pointer and outlive the function, which is why the desktop has to
  // outlive them.
  StandInDesktop* d = &desktop;
  config::ConfigServices services;
  services.state = core::create_app_state(telemetry::make_user_stats_store());
  services.main_window_exists = [] { return true; };
  services.is_recording_active = [d] { return d->capturing.load(); };
  services.any_session_recording = [d] { return d->capturing.load(); };
  services.schedule_tray_menu_update = [d](bool, bool) { ++d->menu_updates; };
  services.start_persistent_stream = [d] { return open_stream(d); };
  services.release_persistent_stream = [d] {
    d->stream_open = false;
    ++d->releases;
  };
  services.persistent_stream_running = [d] { return d->stream_open.load(); };
  services.persistent_stream_capturing = [d] { return d->capturing.load(); };
  services.start_device_monitor = [d] {
    d->monitor_running = true;
    ++d->monitor_starts;
  };
  services.stop_device_monitor = [d] { d->monitor_running = false; };
  services.set_auto_gain_enabled = [d](bool on) { d->auto_gain = on; };
  services.launch_at_login.is_enabled = [d]() -> Result<bool> {
    if (d->query_fails) return fail("the desktop session does not answer");
    return d->login_enabled.load();
  };
  services.launch_at_login.enable = [d]() -> Result<> {
    // With switches_take_effect off, the switch reports success yet login_enabled stays as it was,
    // as on a desktop that ignores the request.
    if (d->switches_take_effect) d->login_enabled = true;
    return {};
  };
  services.launch_at_login.disable = [d]() -> Result<> {
    if (d->switches_take_effect) d->login_enabled = false;
    return {};
  };
  config::register_config_commands(std::move(services));
}

nlohmann::json invoke(std::string name, nlohmann::json args) {
  // Shared with the reply callback, so an answer that arrives after the wait below has given up
  // still finds a live promise.
  auto answered = std::make_shared<std::promise<commands::CommandAnswer>>();
  std::future<commands::CommandAnswer> answer = answered->get_future();
  commands::CommandReply reply(
      [answered](commands::CommandAnswer result) { answered->set_value(std::move(result)); });
  const bool started = commands::invoke_handler(commands::CommandRequest{
      .name = std::move(name), .args = std::move(args), .window = "main", .reply = std::move(reply)});
  if (!started) return {{"err", "<not dispatched>"}};
  // Bounds the wait, so a command that never replies fails its test instead of hanging it.
  if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    return {{"err", "<no answer>"}};
  }
  const commands::CommandAnswer result = answer.get();
  // The answer carries its value as JSON text; parsing it lets tests compare values rather than
  // spelling.
  return {{result.ok ? "ok" : "err", nlohmann::json::parse(result.json)}};
}

}  // namespace murmurpad::testing
