// The AI polishing configuration read back for the settings pages and the provider dialog: the
// merged view of the global settings and one provider's configuration, the built-in prompt and
// the active provider's key. Nothing here writes or logs.
#include <array>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "config/command_groups.hpp"
#include "config/config_services.hpp"
#include "json/writer.hpp"
#include "polish/active_polishing.hpp"
#include "polish/active_provider_access.hpp"
#include "polish/default_prompts.hpp"
#include "polish/polishing_settings.hpp"
#include "polish/provider_config_store.hpp"
#include "polish/schema_protocol.hpp"
#include "providers/groq_service.hpp"
#include "unicode/text.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;
using commands::AsyncCommandCall;
using commands::CommandAnswer;
using nlohmann::ordered_json;

// The values of the global settings a snapshot shows.
struct SettingsView {
  // The prompt in effect, resolved separately; snapshots show this one and not the prompt field
  // inside `settings`.
  std::string prompt;
  polish::AiPolishingSettings settings;
};

// Both parts must load. The first error is returned as it is, so a snapshot is built from two
// successful reads or not at all.
Result<SettingsView> settings_view() {
  Result<std::string> prompt = polish::effective_ai_polishing_prompt();
  if (!prompt) return fail(prompt.error());
  Result<polish::AiPolishingSettings> settings = polish::load_ai_polishing_settings();
  if (!settings) return fail(settings.error());
  return SettingsView{.prompt = std::move(*prompt), .settings = std::move(*settings)};
}

bool is_ollama(std::string_view provider) { return unicode::ascii_lower(provider) == "ollama"; }

// Builds the answer shared by the active-provider and the named-provider commands. The key is a
// separate argument because the callers may replace the record's key for Groq; `config.api_key`
// must not be read here. Optional values that are absent are left out of the object instead of
// being written as null.
ordered_json snapshot_json(const polish::AiPolishingProviderConfig& config,
                           const std::optional<std::string>& key, const SettingsView& view) {
  ordered_json object = ordered_json::object();
  object["provider"] = config.provider;
  object["display_name"] = config.display_name;
  object["endpoint"] = config.endpoint;
  object["model"] = config.model;
  // Ollama counts as having a key because it works without one, so this can be true while
  // "api_key" is missing. For other providers only presence counts.
  object["has_api_key"] = key.has_value() || is_ollama(config.provider);
  if (key) object["api_key"] = *key;
  object["supports_json_schema"] = config.supports_json_schema;
  object["supports_streaming"] = config.supports_streaming;
  object["supports_audio"] = config.supports_audio;
  if (config.schema_mode) {
    object["schema_mode"] = std::string(polish::response_protocol_name(*config.schema_mode));
  }
  if (config.schema_protocol) {
    object["schema_protocol"] = polish::schema_protocol_json(*config.schema_protocol);
  }
  if (config.reasoning_effort) object["reasoning_effort"] = *config.reasoning_effort;
  // A float put into the JSON directly would be widened to double, where 0.3F reads as about
  // 0.300000012; hence the helper, here and for the threshold below.
  object["temperature"] = json::single_precision(config.temperature);
  if (config.last_test) object["last_test"] = polish::test_result_json(*config.last_test);
  // False covers two cases, never tested and tested with a failure; the presence of "last_test"
  // tells them apart.
  object["tested_ok"] = config.last_test.has_value() && config.last_test->success;
  // Created before the loop so that a provider without figures still gets an empty object and the
  // member is always there.
  object["model_tps"] = ordered_json::object();
  for (const auto& [model, tps] : config.model_tps) object["model_tps"][model] = tps;
  object["custom_models"] = config.custom_models;
  object["custom_endpoints"] = config.custom_endpoints;
  object["prompt"] = view.prompt;
  object["context_rounds"] = view.settings.context_rounds;
  object["min_words"] = view.settings.min_words;
  object["similarity_threshold"] = json::single_precision(view.settings.similarity_threshold);
  object["check_similarity"] = view.settings.check_similarity;
  return object;
}

// An empty id names no file; it shows the defaults a provider without a preset gets.
Result<polish::AiPolishingProviderConfig> provider_config(std::string_view id) {
  if (id.empty()) return polish::default_provider_config(id);
  return polish::load_ai_polishing_provider_config(id);
}

asio::awaitable<CommandAnswer> get_ai_polishing_settings(AsyncCommandCall call) {
  (void)command_span(call.name);
  // The settings come first because they name the provider whose record is loaded next.
  Result<SettingsView> view = settings_view();
  if (!view) co_return commands::error_answer(view.error());
  Result<polish::AiPolishingProviderConfig> config =
      polish::load_ai_polishing_provider_config(view->settings.active_provider);
  if (!config) co_return commands::error_answer(config.error());
  std::optional<std::string> key = config->api_key;
  // Groq's key is taken from the Groq service, which replaces whatever the record holds. If that
  // lookup fails the key becomes absent, so the snapshot reports has_api_key as false even when
  // the record had a key.
  if (view->settings.active_provider == "groq") {
    Result<std::string> groq = providers::get_groq_api_key(config_services().state);
    key = groq ? std::optional<std::string>(*groq) : std::nullopt;
  }
  co_return commands::value_answer(snapshot_json(*config, key, *view));
}

asio::awaitable<CommandAnswer> get_ai_polishing_provider_snapshot(AsyncCommandCall call) {
  (void)command_span(call.name);
  // The normalised id serves both the record lookup and the exact comparison with "groq" below: "
  // Groq " becomes "groq" and takes the same path.
  const std::string id = unicode::to_lower(unicode::trim(call.args.get<std::string>("provider")));
  Result<SettingsView> view = settings_view();
  if (!view) co_return commands::error_answer(view.error());
  // An empty id is not an error here, as provider_config answers it with defaults; an id whose
  // record cannot be loaded is.
  Result<polish::AiPolishingProviderConfig> config = provider_config(id);
  if (!config) co_return commands::error_answer(config.error());
  std::optional<std::string> key = config->api_key;
  // A key from the Groq service wins over the record's own, but a failed lookup leaves the
  // record's key in place. This differs from get_ai_polishing_settings, where the failure empties
  // it.
  if (id == "groq") {
    if (Result<std::string> groq = providers::get_groq_api_key(config_services().state)) key = *groq;
  }
  co_return commands::value_answer(snapshot_json(*config, key, *view));
}

asio::awaitable<CommandAnswer> get_ai_polishing_default_prompt(AsyncCommandCall call) {
  (void)command_span(call.name);
  // Answers the built-in text whatever prompt is saved, without loading any settings, so it has no
  // error path.
  co_return commands::string_to_json_response(polish::default_ai_polishing_prompt());
}

asio::awaitable<CommandAnswer> get_ai_polishing_api_key(AsyncCommandCall call) {
  (void)command_span(call.name);
  const core::AppState& state = config_services().state;
  Result<polish::AiPolishingSettings> settings = polish::load_ai_polishing_settings();
  if (!settings) co_return commands::error_answer(settings.error());
  // Groq's key is asked for directly. For another provider the Groq lookup is only handed over as
  // a function, and active_ai_polishing_api_key finds the active provider itself. In both branches
  // a missing key reaches the caller as an error answer, not as an empty string.
  if (settings->active_provider == "groq") {
    co_return commands::to_answer(providers::get_groq_api_key(state));
  }
  co_return commands::to_answer(
      polish::active_ai_polishing_api_key(state, &providers::get_groq_api_key));
}

}  // namespace

// The table has static storage, so it and the names in it outlive this call.
void register_polishing_reader_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "get_ai_polishing_settings", .async_body = &get_ai_polishing_settings},
      {.name = "get_ai_polishing_provider_snapshot",
       .async_body = &get_ai_polishing_provider_snapshot},
      {.name = "get_ai_polishing_default_prompt", .async_body = &get_ai_polishing_default_prompt},
      {.name = "get_ai_polishing_api_key", .async_body = &get_ai_polishing_api_key},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::config
