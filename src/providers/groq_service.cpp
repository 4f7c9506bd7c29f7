/*
 * Finds the Groq key and connects the dictation service to Groq's endpoints. get_groq_api_key
 * walks several key sources in a fixed order and puts each candidate through the same provider
 * rule, so a malformed key in an early source does not hide a usable one further down. GroqService
 * hands the key out as credentials and takes them back in test_connection and transcribe, which
 * both refuse credentials without an API key before they send a request.
 */
#include "providers/groq_service.hpp"

#include "core/provider_files.hpp"
#include "net/http_status.hpp"
#include "net/provider_hosts.hpp"
#include "os/env.hpp"
#include "polish/provider_config_store.hpp"
#include "providers/groq_client.hpp"
#include "providers/key_check.hpp"
#include "providers/service_hooks.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::string_view kWrongGroqCredentials = "Invalid credentials type for Groq";

// The rule comes from the state's registry, or from a freshly built one when the state has none.
// Without a "groq" descriptor no key passes.
bool passes_groq_key_rule(const core::AppState& state, std::string_view key) {
  const auto descriptor = state.provider_registry
                              ? state.provider_registry->lookup_provider_descriptor("groq")
                              : core::build_provider_registry().lookup_provider_descriptor("groq");
  return descriptor && descriptor->validate_api_key_format(key);
}

std::optional<std::string> passing(const core::AppState& state, std::optional<std::string> key) {
  if (key && passes_groq_key_rule(state, *key)) return key;
  return std::nullopt;
}

std::optional<std::string> from_slot(const core::AppState& state,
                                     const core::GuardedSlot<std::optional<std::string>>& slot) {
  return slot ? passing(state, slot->get()) : std::nullopt;
}

// A read error becomes "no key" here, so that the search goes on to the next source.
std::optional<std::string> from_read(const core::AppState& state, Result<std::string> read) {
  return read ? passing(state, std::move(*read)) : std::nullopt;
}

// Trimming comes before the rule, and the trimmed text is also what is returned.
std::optional<std::string> from_polishing_config(const core::AppState& state) {
  auto config = polish::load_ai_polishing_provider_config("groq");
  if (!config || !config->api_key) return std::nullopt;
  return passing(state, std::string(unicode::trim(*config->api_key)));
}

}  // namespace

Result<std::string> get_groq_api_key(const core::AppState& state) {
  if (auto key = from_slot(state, state.groq_api_key)) return std::move(*key);
  if (auto key = from_polishing_config(state)) return std::move(*key);
  if (auto key = from_read(state, core::read_provider_api_key("groq"))) return std::move(*key);
  if (auto key = from_slot(state, state.default_api_key)) return std::move(*key);
  if (auto key = passing(state, os::env_utf8("GROQ_KEY"))) return std::move(*key);
  // Nothing follows this source, so its read error is passed on instead of being dropped as in
  // from_read.
  auto stored = core::read_groq_api_key();
  if (!stored) return stored;
  if (!passes_groq_key_rule(state, *stored)) return fail("API key format is invalid");
  return stored;
}

Async<ProviderCredentials> GroqService::get_api_key(core::AppState state) const {
  auto key = get_groq_api_key(state);
  if (!key) {
    co_return fail("Unable to get Groq API key: " + key.error() +
                   ". Please configure Groq API key in settings");
  }
  co_return ProviderCredentials(ApiKeyCredentials{std::move(*key)});
}

Async<std::string> GroqService::test_connection(ProviderCredentials credentials) const {
  const std::string* key = api_key_of(credentials);
  if (key == nullptr) co_return fail(std::string(kWrongGroqCredentials));
  auto status = co_await bearer_key_status(
      net::provider_base_url(net::ProviderHost::groq) + "/openai/v1/models", *key);
  if (!status) co_return fail(std::move(status.error()));
  // A refused key still arrives as a status value, such as 401; only a failed exchange takes the
  // error path above.
  if (*status >= 200 && *status < 300) co_return std::string("Groq API credentials are valid");
  co_return fail("Invalid Groq API credentials (Status: " + net::status_text(*status) + ")");
}

Async<std::string> GroqService::transcribe(std::string audio_path, ProviderCredentials credentials,
                                           TranscriptionOptions options) const {
  const std::string* key = api_key_of(credentials);
  if (key == nullptr) co_return fail(std::string(kWrongGroqCredentials));
  // `key` points into `credentials`, which this coroutine owns until it ends, and the call takes
  // its own copy. Attempts, waits and the second run at another temperature all happen inside the
  // call.
  co_return co_await groq_transcribe_with_temperature_fallback(
      std::move(audio_path), *key, std::move(options), services_clock());
}

}  // namespace murmurpad::providers
