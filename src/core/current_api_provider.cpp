/*
 * Turns the provider manager's current id into an ApiProvider; an id that does not parse is logged
 * and returned as a failure, with no default provider put in its place.
 */
#include "core/current_api_provider.hpp"

#include <string>

#include "core/provider_manager.hpp"
#include "log/log.hpp"

namespace murmurpad::core {

Result<ApiProvider> get_api_provider_from_state_or_file() {
  const std::string id = current_provider_id();
  if (auto provider = parse_api_provider(id)) return *provider;
  log::error("murmurpad_speech::modules::config",
             "Unknown provider '" + id + "' in get_api_provider_from_state_or_file");
  return fail("Unknown provider: " + id);
}

}  // namespace murmurpad::core
