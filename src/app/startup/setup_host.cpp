/*
 * Implements the host object that forwards directory questions to the core's directories and
 * events to the front end, and keeps the shared instance in a set-once slot that has to be filled
 * before app_host() is called.
 */
#include "app/startup/setup_host.hpp"

#include "commands/front_end_events.hpp"
#include "host/app_exiting.hpp"
#include "runtime/panic.hpp"
#include "runtime/set_once.hpp"

namespace murmurpad::app {
namespace {

runtime::SetOnce<std::shared_ptr<AppHost>> g_host;

}  // namespace

AppHost::AppHost() : dirs_(core::app_host_dirs()) {}

std::filesystem::path AppHost::config_dir() const {
  return dirs_->config_dir();
}
std::filesystem::path AppHost::cache_dir() const {
  return dirs_->cache_dir();
}
std::filesystem::path AppHost::log_dir() const {
  return dirs_->log_dir();
}
std::filesystem::path AppHost::data_dir() const {
  return dirs_->data_dir();
}

void AppHost::emit(std::string_view event, const nlohmann::json& payload) {
  if (host::app_exiting()) return;
  // The event channel is given ordered JSON, so the payload is converted through its text form.
  // Strings in it must be valid UTF-8, or dump() throws.
  commands::emit_event(event, nlohmann::ordered_json::parse(payload.dump()));
}

bool set_app_host(std::shared_ptr<AppHost> host) {
  return g_host.set(std::move(host));
}

std::shared_ptr<AppHost> app_host() {
  const std::shared_ptr<AppHost>* host = g_host.get();
  if (host == nullptr)
    panic("host not set - ensure set_host() is called during app initialization");
  return *host;
}

}  // namespace murmurpad::app
