/*
 * Keeps one process-wide flag, false until first set, and tells it by command and by event, both
 * through the same JSON helper so the page reads one shape.
 */
#include "tray/tray_host_status.hpp"

#include <array>
#include <atomic>
#include <nlohmann/json.hpp>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "commands/front_end_events.hpp"

namespace murmurpad::tray {
namespace {

std::atomic<bool> g_missing{false};

nlohmann::ordered_json status_json(bool missing) {
  return {{"missing", missing}};
}

commands::CommandAnswer tray_host_status_body(const commands::CommandCall& /*call*/) {
  return commands::value_answer(status_json(tray_host_missing()));
}

}  // namespace

void set_tray_host_missing(bool missing) {
  // The exchange stores the new value and returns the old one in a single atomic step, so when two
  // threads set true at once only one of them emits. Setting false first emits nothing.
  if (g_missing.exchange(missing) == missing) return;
  commands::emit_event("tray-host-status", status_json(missing));
}

bool tray_host_missing() {
  return g_missing.load();
}

void register_tray_host_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "get_tray_host_status", .body = &tray_host_status_body},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::tray
