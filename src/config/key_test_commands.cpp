// Trying a provider's key against the provider before it is saved. Nothing is stored; a test
// that went through a transcription service clears the provider configuration cache, so the next
// transcription rebuilds it from the stored settings.
#include <array>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "config/command_groups.hpp"
#include "config/config_services.hpp"
#include "core/api_provider.hpp"
#include "core/provider_manager.hpp"
#include "core/volcano_credentials.hpp"
#include "providers/dashscope_endpoints.hpp"
#include "providers/transcription_service.hpp"
#include "unicode/text.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;
using commands::AsyncCommandCall;
using commands::CommandAnswer;

// Picks the test by provider: Local needs none, Qwen has its own validation, and the others go
// through their transcription service. Both kinds of test command end up here.
asio::awaitable<Result<std::string>> test_provider_key(std::string provider_text, std::string key) {
  (void)command_span("test_provider_api_key");
  const std::optional<core::ApiProvider> provider = core::parse_api_provider(provider_text);
  if (!provider) co_return fail("Unknown provider: " + provider_text);
  // Answered before the key is looked at, so a local provider passes with an empty key too.
  if (*provider == core::ApiProvider::Local) {
    co_return std::string("SenseVoice local provider does not require an API key");
  }
  const std::string trimmed(unicode::trim(key));
  // Qwen is served from two regions, and this validation also tells which one took the key; the
  // answer names it with its host. This path returns early and does not reach the cache clearing
  // below.
  if (*provider == core::ApiProvider::Qwen) {
    Result<providers::DashScopeEndpoint> region =
        co_await providers::validate_qwen_api_key(trimmed, std::nullopt);
    if (!region) co_return fail(std::move(region.error()));
    const bool international = region->is_international;
    co_return "Qwen API credentials are valid (" +
        std::string(international ? "International" : "China Mainland") + " (" +
        providers::dashscope_region_host(international) + "))";
  }
  providers::ProviderCredentials credentials{providers::ApiKeyCredentials{trimmed}};
  // Here the single text field carries an app id and a token. It is normalized first because the
  // parser is given the normalized form, and either failure ends the test before a request is
  // made.
  if (*provider == core::ApiProvider::VolcanoEngine) {
    Result<std::string> normalized = core::normalize_volcano_engine_credentials(trimmed);
    if (!normalized) co_return fail(std::move(normalized.error()));
    Result<core::VolcanoEngineCredentials> parsed =
        core::parse_volcano_engine_credentials(*normalized);
    if (!parsed) co_return fail("Invalid VolcanoEngine credentials format: " + parsed.error());
    credentials = providers::AppIdAndTokenCredentials{parsed->app_id, parsed->token};
  }
  Result<std::string> tested =
      co_await providers::transcription_service(*provider).test_connection(std::move(credentials));
  // Runs before the outcome is looked at, so a failed test clears the cache as well.
  core::global_provider_manager()->invalidate_all_cache();
  co_return tested;
}

asio::awaitable<CommandAnswer> test_provider_api_key(AsyncCommandCall call) {
  co_return commands::to_answer(co_await test_provider_key(call.args.get<std::string>("provider"),
                                                           call.args.get<std::string>("apiKey")));
}

// test_<provider>_api_key, and test_api_key for Groq whatever provider is current.
asio::awaitable<CommandAnswer> test_fixed_provider_api_key(AsyncCommandCall call) {
  (void)command_span(call.name);
  std::string provider = "groq";
  // "test_api_key" must be handled apart: it has 12 characters, while the prefix and suffix
  // removed below take 13, and cutting more than a string_view holds is undefined behaviour.
  if (call.name != "test_api_key") {
    // Takes the provider from the command's name: "test_soniox_api_key" loses 5 characters in
    // front and 8 behind, which leaves "soniox".
    std::string_view name = call.name;
    name.remove_prefix(std::string_view("test_").size());
    name.remove_suffix(std::string_view("_api_key").size());
    provider = std::string(name);
  }
  co_return commands::to_answer(
      co_await test_provider_key(std::move(provider), call.args.get<std::string>("apiKey")));
}

}  // namespace

void register_key_test_commands() {
  // A new name bound to test_fixed_provider_api_key must have the form test_<provider>_api_key,
  // with a middle part that parse_api_provider accepts; otherwise the command answers "Unknown
  // provider".
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "test_provider_api_key", .async_body = &test_provider_api_key},
      {.name = "test_api_key", .async_body = &test_fixed_provider_api_key},
      {.name = "test_soniox_api_key", .async_body = &test_fixed_provider_api_key},
      {.name = "test_qwen_api_key", .async_body = &test_fixed_provider_api_key},
      {.name = "test_mistral_api_key", .async_body = &test_fixed_provider_api_key},
      {.name = "test_elevenlabs_api_key", .async_body = &test_fixed_provider_api_key},
      {.name = "test_assemblyai_api_key", .async_body = &test_fixed_provider_api_key},
      {.name = "test_volcanoengine_api_key", .async_body = &test_fixed_provider_api_key},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::config
