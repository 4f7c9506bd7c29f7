// One polishing provider's configuration as the provider dialog saves it: the endpoint, model,
// key, temperature and reasoning effort of the active provider one at a time, or the four main
// values of a named provider at once. Changing what a test was made with (endpoint, model, key,
// effort) forgets the test's findings; each change is one locked read-modify-write of the
// provider's file, and a saved key is then offered to the transcription providers on its host.
#include <algorithm>
#include <array>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "config/command_groups.hpp"
#include "config/config_services.hpp"
#include "config/key_sync.hpp"
#include "net/url.hpp"
#include "polish/active_polishing.hpp"
#include "polish/active_provider_access.hpp"
#include "polish/key_sync.hpp"
#include "polish/provider_config_store.hpp"
#include "polish/provider_presets.hpp"
#include "unicode/text.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;
using commands::AsyncCommandCall;
using commands::CommandAnswer;
using polish::AiPolishingProviderConfig;

// The scheme is compared as written: "HTTPS://" is refused.
bool is_http_url(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

// When the active provider cannot be loaded, the caller is not told: the fallback is "groq", and a
// single-value save then goes to Groq's record.
std::string active_provider() {
  return polish::load_active_ai_polishing_provider().value_or(std::string("groq"));
}

std::string trimmed(std::string_view text) {
  return std::string(unicode::trim(text));
}

// Tells whether a new value is a change from the stored one. Absent against present always
// differs, even when the present text is empty. With `trim_stored`, spaces around the stored text
// do not count, so stored " low " equals new "low". The new value is compared as passed, so a
// caller asking for trimming must have trimmed it already.
bool differs(const std::optional<std::string>& stored, const std::optional<std::string>& value,
             bool trim_stored) {
  if (stored.has_value() != value.has_value()) return true;
  // Both are absent at this point, which is no change; returning also keeps the dereferences below
  // valid.
  if (!stored) return false;
  return (trim_stored ? trimmed(*stored) : *stored) != *value;
}

// Changes the active provider's record; `change` answers whether a tested value changed.
CommandAnswer change_active(const std::function<bool(AiPolishingProviderConfig&)>& change,
                            std::string success) {
  // The old value is compared inside the update, on the very record being written, so the decision
  // to drop the test cannot rest on an earlier copy.
  Result<> updated = polish::update_ai_polishing_provider_config(
      active_provider(), [&](AiPolishingProviderConfig& config) {
        if (change(config)) polish::clear_test_state(config);
      });
  if (!updated) return commands::error_answer(updated.error());
  return commands::string_to_json_response(std::move(success));
}

asio::awaitable<CommandAnswer> save_ai_polishing_endpoint(AsyncCommandCall call) {
  (void)command_span(call.name);
  // Trimming and both checks come before the record is touched, so a refused endpoint leaves the
  // stored one and its test findings alone.
  const std::string endpoint = trimmed(call.args.get<std::string>("endpoint"));
  if (endpoint.empty()) co_return commands::error_answer("AI polishing endpoint cannot be empty");
  if (!is_http_url(endpoint)) {
    co_return commands::error_answer("AI polishing endpoint must start with http:// or https://");
  }
  co_return change_active(
      [&](AiPolishingProviderConfig& config) {
        // std::exchange stores the new endpoint and returns the old one, so one expression both
        // writes and compares. The old one is trimmed because a record may still hold outer
        // spaces.
        return trimmed(std::exchange(config.endpoint, endpoint)) != endpoint;
      },
      "AI polishing endpoint saved");
}

asio::awaitable<CommandAnswer> save_ai_polishing_model(AsyncCommandCall call) {
  (void)command_span(call.name);
  const std::string model = trimmed(call.args.get<std::string>("model"));
  if (model.empty()) co_return commands::error_answer("Model name cannot be empty");
  co_return change_active(
      [&](AiPolishingProviderConfig& config) {
        // Stored "m1 " against new "m1" answers false: the space disappears and the test findings
        // stay. Stored "m1" against new "m2" answers true and clears them.
        return trimmed(std::exchange(config.model, model)) != model;
      },
      "AI polishing model saved");
}

asio::awaitable<CommandAnswer> save_ai_polishing_api_key(AsyncCommandCall call) {
  (void)command_span(call.name);
  // Unlike an empty endpoint or model, an empty key is not refused here; the save and the sync
  // both receive it as it is.
  const std::string key = trimmed(call.args.get<std::string>("apiKey"));
  if (Result<> saved = polish::save_active_ai_polishing_api_key(key); !saved) {
    co_return commands::error_answer(saved.error());
  }
  // Reached only after a successful save, so a key that could not be stored is not passed on to
  // the transcription side.
  co_await sync_ai_polishing_key_to_transcription(key);
  co_return commands::string_to_json_response("AI polishing API key saved");
}

asio::awaitable<CommandAnswer> save_ai_polishing_temperature(AsyncCommandCall call) {
  (void)command_span(call.name);
  // Values outside the range are moved to the nearest bound, not refused: 3.5 is saved as 2.0 and
  // -1 as 0.
  const float temperature = std::clamp(call.args.get<float>("temperature"), 0.0F, 2.0F);
  co_return change_active(
      [&](AiPolishingProviderConfig& config) {
        config.temperature = temperature;
        // Answering false makes change_active keep the findings of the last test.
        return false;
      },
      "AI polishing temperature saved");
}

asio::awaitable<CommandAnswer> save_ai_polishing_reasoning_effort(AsyncCommandCall call) {
  (void)command_span(call.name);
  // An effort missing from the call falls back to the active one, and to "none" when there is none
  // either.
  const std::string effort =
      call.args.optional<std::string>("reasoningEffort")
          .value_or(polish::active_ai_polishing_reasoning_effort().value_or(std::string("none")));
  const std::string provider = active_provider();
  const std::string model =
      polish::resolve_ai_polishing_model(provider).value_or(std::string(polish::kFallbackModel));
  // Only Gemini 2.5 Flash models take an effort; for every other model the choice is moot.
  if (!polish::is_gemini_flash(provider, model)) {
    // This is a success answer although nothing was written; only the text tells the caller so.
    co_return commands::string_to_json_response(
        "Reasoning effort ignored for current provider/model");
  }
  // This optional always holds a value, so a record without any effort counts as changed even when
  // "none" is saved: differs sees absent against present.
  const std::optional<std::string> stored_effort = trimmed(effort);
  co_return change_active(
      [&](AiPolishingProviderConfig& config) {
        const bool changed = differs(config.reasoning_effort, stored_effort, true);
        config.reasoning_effort = stored_effort;
        return changed;
      },
      "AI polishing reasoning effort saved");
}

// All checks run before the single update, so one refused field means that none of the values is
// saved. The provider comes from the call and need not be the active one.
asio::awaitable<CommandAnswer> save_ai_polishing_provider_settings(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call.name);
  const std::string id = unicode::to_lower(unicode::trim(call.args.get<std::string>("provider")));
  const std::string endpoint = trimmed(call.args.get<std::string>("endpoint"));
  const std::string key = trimmed(call.args.get<std::string>("apiKey"));
  const std::string model = trimmed(call.args.get<std::string>("model"));
  // Kept exactly as sent. Absence has a meaning here: it removes the stored effort in the update
  // below.
  const std::optional<std::string> effort = call.args.optional<std::string>("reasoningEffort");
  if (endpoint.empty()) co_return commands::error_answer("Endpoint cannot be empty");
  if (!is_http_url(endpoint)) {
    co_return commands::error_answer("Endpoint must start with http:// or https://");
  }
  // Only the local Ollama server works without a key.
  if (key.empty() && unicode::ascii_lower(id) != "ollama") {
    co_return commands::error_answer("API key cannot be empty");
  }
  // The loaded record itself is not used, since the update works on its own. Loading first lets an
  // unreadable record be reported as a load failure before any write is tried.
  if (Result<AiPolishingProviderConfig> loaded = polish::load_ai_polishing_provider_config(id);
      !loaded) {
    co_return commands::error_answer("Failed to load provider config: " + loaded.error());
  }
  // No key is stored as absent, not as an empty string, because readers such as the snapshot test
  // only whether a key is present.
  const std::optional<std::string> new_key =
      key.empty() ? std::nullopt : std::optional<std::string>(key);
  Result<> saved =
      polish::update_ai_polishing_provider_config(id, [&](AiPolishingProviderConfig& config) {
        // An empty model means "keep the current one", so it has to be filled in from the record
        // being updated.
        const std::string new_model = model.empty() ? config.model : model;
        // Computed before the assignments below overwrite the old values. The effort is compared
        // without trimming, so stored "low " against new "low" is a change, while the same
        // difference in the key is not.
        const bool changed =
            trimmed(config.endpoint) != endpoint || differs(config.api_key, new_key, true) ||
            differs(config.reasoning_effort, effort, false) || trimmed(config.model) != new_model;
        config.provider = id;
        config.endpoint = endpoint;
        config.api_key = new_key;
        config.model = new_model;
        config.reasoning_effort = effort;
        if (changed) polish::clear_test_state(config);
      });
  if (!saved) co_return commands::error_answer("Failed to save provider config: " + saved.error());
  // Without a key, which only Ollama may lack, there is nothing to share and the sync is skipped.
  if (new_key) co_await sync_ai_polishing_key_to_transcription(*new_key);
  // The endpoint is logged in the form net::url_for_messages gives it, and the key is left out of
  // the fields altogether.
  log::info(kConfigCommandsTarget, "✅ AI polishing provider settings saved atomically",
            {{"provider", id}, {"endpoint", net::url_for_messages(endpoint)}}, span);
  co_return commands::string_to_json_response("AI polishing provider settings saved");
}

}  // namespace

// The bodies have internal linkage, so this table is how they are reached from outside; a new
// command needs an entry here as well as a body.
void register_polishing_provider_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "save_ai_polishing_endpoint", .async_body = &save_ai_polishing_endpoint},
      {.name = "save_ai_polishing_model", .async_body = &save_ai_polishing_model},
      {.name = "save_ai_polishing_api_key", .async_body = &save_ai_polishing_api_key},
      {.name = "save_ai_polishing_temperature", .async_body = &save_ai_polishing_temperature},
      {.name = "save_ai_polishing_reasoning_effort",
       .async_body = &save_ai_polishing_reasoning_effort},
      {.name = "save_ai_polishing_provider_settings",
       .async_body = &save_ai_polishing_provider_settings},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::config
