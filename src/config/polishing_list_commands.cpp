// The parts of a polishing provider's configuration the provider dialog builds up: its own
// endpoints and models, and the measured speed of a model. Each change is one locked
// read-modify-write of the provider's file.
#include <algorithm>
#include <array>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "config/command_groups.hpp"
#include "config/config_services.hpp"
#include "polish/provider_config_store.hpp"
#include "runtime/clock.hpp"
#include "unicode/text.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;
using commands::AsyncCommandCall;
using commands::CommandAnswer;
using polish::AiPolishingProviderConfig;
using Change = std::function<void(AiPolishingProviderConfig&)>;

// Every command here passes its provider through this, so " OpenAI " and "openai" address the same
// configuration.
std::string provider_id(const AsyncCommandCall& call) {
  return unicode::to_lower(unicode::trim(call.args.get<std::string>("provider")));
}

// A record that cannot be loaded is named as such; the writer's text stands as it is.
Result<> change_provider(const std::string& id, const Change& change) {
  // The loaded value is dropped; loading serves only to give a failure its own wording. The change
  // itself is applied to the configuration that the update hands to the callback, not to this
  // copy.
  if (Result<AiPolishingProviderConfig> loaded = polish::load_ai_polishing_provider_config(id);
      !loaded) {
    return fail("Failed to load provider config: " + loaded.error());
  }
  return polish::update_ai_polishing_provider_config(id, change);
}

using ListOf = std::vector<std::string> AiPolishingProviderConfig::*;

// The pointer to member selects the list, so endpoints and models share one routine. On success
// the answer is the whole list as it stands after the change, which lets the dialog replace its
// own copy.
CommandAnswer change_list(const std::string& id, ListOf list, const std::string& entry, bool add,
                          bool is_model) {
  // Filled inside the callback and read only once the update has succeeded, so a failed save never
  // answers a list.
  std::vector<std::string> after;
  Result<> changed = change_provider(id, [&](AiPolishingProviderConfig& config) {
    std::vector<std::string>& entries = config.*list;
    if (add) {
      // Adding an entry that is already there, compared exactly, leaves the list as it is and
      // still succeeds.
      if (std::ranges::find(entries, entry) == entries.end()) entries.push_back(entry);
    } else if (std::erase(entries, entry) > 0 && is_model) {
      // The erase stands first in the condition, so it runs for endpoints too; is_model only
      // decides whether the measured speed goes as well. With the operands swapped, endpoints
      // would no longer be deleted.
      config.model_tps.erase(entry);
    }
    // The whole list is normalised after each change, not just the new entry, so older entries
    // pass through the same rules.
    entries = is_model ? polish::normalize_custom_models(entries)
                       : polish::normalize_custom_endpoints(entries);
    // Copied after normalising, so the answer matches what the configuration holds.
    after = entries;
  });
  if (!changed) return commands::error_answer(changed.error());
  return commands::value_answer(nlohmann::ordered_json(after));
}

std::optional<std::string> endpoint_refusal(std::string_view endpoint, bool add) {
  if (endpoint.empty()) return "Endpoint cannot be empty";
  if (add && !endpoint.starts_with("http://") && !endpoint.starts_with("https://")) {
    return "Endpoint must start with http:// or https://";
  }
  return std::nullopt;
}

CommandAnswer endpoint_change(const AsyncCommandCall& call, bool add) {
  const std::string endpoint(unicode::trim(call.args.get<std::string>("endpoint")));
  if (auto refusal = endpoint_refusal(endpoint, add)) return commands::error_answer(*refusal);
  return change_list(provider_id(call), &AiPolishingProviderConfig::custom_endpoints, endpoint,
                     add, false);
}

// The model name is trimmed but keeps its case, unlike the provider id. The final true marks the
// list as models, which makes a deletion drop the model's speed too.
CommandAnswer model_change(const AsyncCommandCall& call, bool add) {
  const std::string model(unicode::trim(call.args.get<std::string>("model")));
  if (model.empty()) return commands::error_answer("Model cannot be empty");
  return change_list(provider_id(call), &AiPolishingProviderConfig::custom_models, model, add,
                     true);
}

// The four add and delete commands are thin wrappers that differ only in the helper they call and
// in the add flag.
asio::awaitable<CommandAnswer> add_ai_polishing_custom_endpoint(AsyncCommandCall call) {
  (void)command_span(call.name);
  co_return endpoint_change(call, true);
}

asio::awaitable<CommandAnswer> delete_ai_polishing_custom_endpoint(AsyncCommandCall call) {
  (void)command_span(call.name);
  co_return endpoint_change(call, false);
}

asio::awaitable<CommandAnswer> add_ai_polishing_custom_model(AsyncCommandCall call) {
  (void)command_span(call.name);
  co_return model_change(call, true);
}

asio::awaitable<CommandAnswer> delete_ai_polishing_custom_model(AsyncCommandCall call) {
  (void)command_span(call.name);
  co_return model_change(call, false);
}

// Stores the speed twice in one update: under the model's name in model_tps, and in the provider's
// last test result.
asio::awaitable<CommandAnswer> save_ai_polishing_test_tps(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call.name);
  const std::string id = provider_id(call);
  const std::string& model = call.args.get<std::string>("model");
  const double tps = call.args.get<double>("avgTps");
  Result<> changed = change_provider(id, [&](AiPolishingProviderConfig& config) {
    config.model_tps[model] = tps;
    // An existing result keeps its other fields. Only when there is none is one built, as a
    // success, from the capabilities and endpoint already in the configuration.
    if (!config.last_test) {
      config.last_test = polish::AiPolishingTestResult{
          .success = true,
          .supports_json_schema = config.supports_json_schema,
          .supports_streaming = config.supports_streaming,
          .supports_audio = config.supports_audio,
          .message = "Test completed",
          .schema_protocol = config.schema_protocol,
          .schema_mode = config.schema_mode,
          .provider = id,
          .endpoint = config.endpoint,
      };
    }
    // These lines run in both cases, and the block above guarantees that last_test holds a value.
    // They also supply the model, time and speed that the new record leaves out.
    config.last_test->model = model;
    config.last_test->tested_at = runtime::unix_seconds();
    config.last_test->tokens_per_second = tps;
  });
  if (!changed) co_return commands::error_answer(changed.error());
  // Logged only after the update succeeded. std::to_string writes a double with six decimals, so
  // 42.5 is logged as "42.500000".
  log::info(kConfigCommandsTarget, "✅ AI polishing test TPS saved",
            {{"provider", id}, {"model", model}, {"avg_tps", std::to_string(tps)}}, span);
  co_return commands::string_to_json_response("AI polishing test TPS saved");
}

}  // namespace

void register_polishing_list_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "add_ai_polishing_custom_endpoint", .async_body = &add_ai_polishing_custom_endpoint},
      {.name = "delete_ai_polishing_custom_endpoint",
       .async_body = &delete_ai_polishing_custom_endpoint},
      {.name = "add_ai_polishing_custom_model", .async_body = &add_ai_polishing_custom_model},
      {.name = "delete_ai_polishing_custom_model", .async_body = &delete_ai_polishing_custom_model},
      {.name = "save_ai_polishing_test_tps", .async_body = &save_ai_polishing_test_tps},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::config
