// The model picker of the provider dialog: one authenticated GET of the service's models URL,
// with whatever the dialog leaves out filled in from the stored polishing configuration.
#include <array>
#include <chrono>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "config/command_groups.hpp"
#include "config/config_services.hpp"
#include "config/key_destination.hpp"
#include "config/model_list.hpp"
#include "net/log_text.hpp"
#include "net/shared_http_client.hpp"
#include "net/url.hpp"
#include "polish/active_polishing.hpp"
#include "polish/active_provider_access.hpp"
#include "providers/dashscope_endpoints.hpp"
#include "providers/groq_service.hpp"
#include "unicode/text.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;
using commands::AsyncCommandCall;
using commands::CommandAnswer;
using nlohmann::ordered_json;

constexpr auto kModelsTimeout = std::chrono::seconds(30);
// Limits the error body in the answer to the dialog; the log line receives the body uncut.
constexpr std::size_t kErrorBodyLimit = 200;

// The dialog's text when it is not blank.
std::optional<std::string> given(const AsyncCommandCall& call, std::string_view key) {
  // Missing and whitespace-only values both become nullopt, so callers can chain a fallback. Other
  // text is returned untrimmed, and trimming is left to whoever uses it.
  std::optional<std::string> value = call.args.optional<std::string>(key);
  if (!value || unicode::trim(*value).empty()) return std::nullopt;
  return value;
}

// A typed provider is normalised, so " Groq " becomes "groq" and matches the comparison in
// stored_key. Without one, the active polishing provider is taken, and "groq" when none is loaded.
std::string provider_of(const AsyncCommandCall& call) {
  if (std::optional<std::string> provider = given(call, "provider")) {
    return unicode::to_lower(unicode::trim(*provider));
  }
  return polish::load_active_ai_polishing_provider().value_or(std::string("groq"));
}

// Groq's key is read directly from the state. Other providers go through the polishing resolver,
// which is handed the same Groq getter as a callback.
Result<std::string> stored_key(const std::string& provider) {
  const core::AppState& state = config_services().state;
  if (provider == "groq") return providers::get_groq_api_key(state);
  return polish::resolve_ai_polishing_api_key(state, provider, &providers::get_groq_api_key);
}

ordered_json models_json(const std::vector<ModelData>& models) {
  ordered_json list = ordered_json::array();
  for (const ModelData& model : models) {
    ordered_json entry = ordered_json::object();
    entry["id"] = model.id;
    // A service may leave the name out, so the id stands in and the picker has a text to show for
    // each entry.
    entry["name"] = model.name.value_or(model.id);
    entry["owned_by"] = model.owned_by ? ordered_json(*model.owned_by) : ordered_json(nullptr);
    list.push_back(std::move(entry));
  }
  return ordered_json{{"models", std::move(list)}, {"message", nullptr}};
}

asio::awaitable<CommandAnswer> fetch_llm_provider_models(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call.name);
  const std::string provider = provider_of(call);
  // Kept as a Result because it is needed twice: as the fallback for a blank endpoint field and as
  // the reference for the saved key's check. A failed lookup does not end the command; it counts
  // as an empty endpoint in both places.
  const Result<std::string> stored_endpoint = polish::resolve_ai_polishing_endpoint(provider);
  const std::string endpoint =
      given(call, "endpoint").value_or(stored_endpoint.value_or(std::string()));
  std::string key;
  // A key typed in the dialog takes precedence and skips the origin check, which concerns only a
  // key taken from storage. A blank field counts as not typed.
  if (std::optional<std::string> typed = given(call, "apiKey")) {
    key = std::string(unicode::trim(*typed));
  } else {
    Result<std::string> resolved = stored_key(provider);
    // A failed lookup ends the command, whereas an empty key is let through and skips both key
    // checks.
    if (!resolved) co_return commands::error_answer(resolved.error());
    key = std::move(*resolved);
    if (!key.empty()) {
      // The dialog can pair a newly typed endpoint with the key saved for another one, so the
      // endpoint in use is compared with the stored one before the saved key may go out.
      Result<> allowed = check_saved_key_origin(endpoint, stored_endpoint.value_or(std::string()));
      if (!allowed) co_return commands::error_answer(allowed.error());
    }
  }
  // The log line, the destination check and the request all use this one value, so the URL that is
  // checked is the URL that is called.
  const std::string url = models_url_for_endpoint(endpoint);
  log::info(kConfigCommandsTarget,
            "🔍 Fetching models from provider '" + provider +
                "' at endpoint: " + net::url_for_messages(url),
            {}, span);
  // Unlike the origin check above, this applies to typed and saved keys alike. It has to stay
  // ahead of the request, which carries the key in its Authorization header.
  if (!key.empty()) {
    if (Result<> allowed = providers::check_key_destination(url); !allowed) {
      co_return commands::error_answer("Failed to fetch models: " + allowed.error());
    }
  }
  net::HttpRequest request("GET", url);
  request.headers.set("Authorization", "Bearer " + key);
  request.headers.set("Accept", "application/json");
  request.timeout = kModelsTimeout;
  // An unreadable error body counts as empty.
  auto sent = co_await net::shared_http_client().send(std::move(request));
  auto response = net::answer_or_failure_text(
      std::move(sent), "", "Failed to fetch models: ", "Failed to read response body: ");
  if (!response) co_return commands::error_answer(std::move(response.error()));
  // An answer did arrive, but with an error status. This is handled before decoding, as an error
  // body need not have the shape of a model list.
  if (!response->is_success()) {
    log::error(
        kConfigCommandsTarget,
        "❌ Models API returned error status " + response->status_text() + ": " + response->body, {},
        span);
    co_return commands::error_answer("Models API returned error (" + response->status_text() +
                                     "): " + net::truncate_text(response->body, kErrorBodyLimit));
  }
  Result<ModelsResponse> parsed = json::decode<ModelsResponse>(response->body);
  if (!parsed) {
    log::error(kConfigCommandsTarget, "❌ Failed to parse models response: " + parsed.error(), {},
               span);
    co_return commands::error_answer("Failed to parse models response: " + parsed.error());
  }
  // "data" wins whenever it is present, even as an empty list; "models" is read only without it. A
  // reply with neither counts as zero models and is still answered as a success.
  const std::vector<ModelData> models =
      parsed->data ? std::move(*parsed->data) : parsed->models.value_or(std::vector<ModelData>{});
  log::info(kConfigCommandsTarget,
            "✅ Successfully fetched " + std::to_string(models.size()) + " models from " + provider,
            {}, span);
  co_return commands::value_answer(models_json(models));
}

}  // namespace

void register_model_list_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "fetch_llm_provider_models", .async_body = &fetch_llm_provider_models},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::config
