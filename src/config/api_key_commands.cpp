// Saving and reading the API key of each speech-to-text provider. Keys are trimmed, stored in
// the provider's key file (owner-only) and copied into AppState; they never reach a log line.
#include <array>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "config/command_groups.hpp"
#include "config/config_services.hpp"
#include "config/key_sync.hpp"
#include "core/api_provider.hpp"
#include "core/app_state_access.hpp"
#include "core/current_api_provider.hpp"
#include "core/provider_files.hpp"
#include "core/provider_manager.hpp"
#include "core/provider_registry.hpp"
#include "core/settings_text.hpp"
#include "core/text_setting.hpp"
#include "core/volcano_credentials.hpp"
#include "providers/dashscope_endpoints.hpp"
#include "providers/groq_service.hpp"
#include "providers/provider_api_key.hpp"
#include "providers/qwen_base_url.hpp"
#include "unicode/text.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;
using commands::AsyncCommandCall;
using commands::CommandAnswer;

// Trimming comes before the callers' empty check, so a key of nothing but white space is refused
// like an empty one.
std::string trimmed_key(const AsyncCommandCall& call) {
  return std::string(unicode::trim(call.args.get<std::string>("apiKey")));
}

// The key file, the provider's cached configuration and the AppState copy, in that order.
Result<> store_key(std::string_view provider, const std::string& key) {
  // The file goes first: if it cannot be written, the cached configuration and AppState keep the
  // old key, and the caller answers with the error.
  if (Result<> saved = core::save_provider_api_key_file(provider, key); !saved) return saved;
  core::refresh_provider_configs(provider);
  core::set_provider_api_key_in_state(config_services().state, provider, key);
  return {};
}

// What sets apart the providers whose keys need nothing beyond trimming and a check for emptiness.
struct PlainKey {
  // Doubles as the id given to store_key() and as the middle part of the command name, so both
  // must agree.
  std::string_view provider;
  std::string_view display;
  std::string_view saved_log;  // empty: nothing is logged
};

constexpr std::array kPlainKeys = {
    PlainKey{"soniox", "Soniox", "Soniox API key saved"},
    PlainKey{"mistral", "Mistral", "✅ Mistral API key saved"},
    PlainKey{"elevenlabs", "ElevenLabs", "ElevenLabs API key saved"},
    PlainKey{"assemblyai", "AssemblyAI", ""},
};

// Finds the entry by rebuilding the command name: "save_" + "mistral" + "_api_key" matches
// "save_mistral_api_key". The four commands registered with save_plain_api_key each have an entry.
// Another command given that body needs one too, because an unmatched name falls back to the first
// entry, Soniox.
const PlainKey& plain_key_of(std::string_view command) {
  for (const PlainKey& plain : kPlainKeys) {
    if (command == "save_" + std::string(plain.provider) + "_api_key") return plain;
  }
  return kPlainKeys.front();
}

// Shared by four commands; call.name alone decides which provider's key is saved and how the texts
// name it.
asio::awaitable<CommandAnswer> save_plain_api_key(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call.name);
  const PlainKey& plain = plain_key_of(call.name);
  const std::string key = trimmed_key(call);
  if (key.empty()) {
    co_return commands::error_answer(std::string(plain.display) + " API key cannot be empty");
  }
  if (Result<> stored = store_key(plain.provider, key); !stored) {
    co_return commands::error_answer(stored.error());
  }
  // The log line carries only the fixed text from the table, not the key. AssemblyAI's text is
  // empty, so saving its key logs nothing here.
  if (!plain.saved_log.empty()) log::info(kConfigCommandsTarget, std::string(plain.saved_log), {}, span);
  co_return commands::string_to_json_response(std::string(plain.display) +
                                              " API key saved successfully");
}

// The command name mentions no provider, but the key is Groq's. Besides the usual three places it
// is set as the state's default_api_key and passed on to the AI polishing provider.
asio::awaitable<CommandAnswer> save_api_key(AsyncCommandCall call) {
  (void)command_span(call.name);
  const std::string key = trimmed_key(call);
  if (key.empty()) co_return commands::error_answer("API key cannot be empty");
  if (Result<> stored = store_key("groq", key); !stored) co_return commands::error_answer(stored.error());
  config_services().state.default_api_key->set(key);
  // Reached only once the key has been stored, so a failed save does not pass a key on to
  // polishing. The page's answer waits for this step.
  co_await sync_key_to_ai_polishing_provider("groq", key);
  co_return commands::string_to_json_response("API key saved successfully");
}

// Unlike the plain keys, these credentials are normalised and then validated before anything is
// stored, so input refused by either step leaves the saved key as it was.
asio::awaitable<CommandAnswer> save_volcanoengine_api_key(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call.name);
  const std::string key = trimmed_key(call);
  if (key.empty()) {
    log::warn(kConfigCommandsTarget, "⚠️ save_volcanoengine_api_key: empty API key provided", {},
              span);
    co_return commands::error_answer("API key cannot be empty");
  }
  Result<std::string> normalized = core::normalize_volcano_engine_credentials(key);
  if (!normalized) {
    log::warn(kConfigCommandsTarget,
              "⚠️ Failed to normalize volcanoengine credentials: " + normalized.error(), {}, span);
    co_return commands::error_answer("Invalid Volcengine API key format: " + normalized.error());
  }
  // Validation looks at the normalised text, the same text that is stored below, and not at what
  // the user typed.
  if (!providers::is_valid_volcano_credentials(*normalized)) {
    log::warn(kConfigCommandsTarget, "⚠️ Volcanoengine API key validation failed", {}, span);
    co_return commands::error_answer(
        "Invalid Volcengine API key format. Please provide a valid JSON format.");
  }
  if (Result<> stored = store_key("volcanoengine", *normalized); !stored) {
    co_return commands::error_answer(stored.error());
  }
  co_return commands::string_to_json_response("Volcengine API key saved successfully");
}

// Checks the key before writing anything, because the check also yields the endpoint whose region
// is saved with it. It spells out the steps of store_key() itself, since the base URL has to be
// saved before the configuration refresh.
asio::awaitable<CommandAnswer> save_qwen_api_key(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call.name);
  const std::string key = trimmed_key(call);
  if (key.empty()) co_return commands::error_answer("Qwen API key cannot be empty");
  const core::AppState& state = config_services().state;
  // The base URL in use so far is handed to the validation along with the key.
  std::optional<std::string> current = providers::get_qwen_base_url(state);
  Result<providers::DashScopeEndpoint> region =
      co_await providers::validate_qwen_api_key(key, std::move(current));
  // A key that fails validation ends here, with the key file, AppState and base URL untouched.
  if (!region) co_return commands::error_answer(region.error());
  if (Result<> saved = core::save_provider_api_key_file("qwen", key); !saved) {
    co_return commands::error_answer(saved.error());
  }
  core::set_provider_api_key_in_state(state, "qwen", key);
  if (Result<> saved = providers::save_qwen_base_url(state, *region, key); !saved) {
    co_return commands::error_answer(saved.error());
  }
  // Refreshing comes last, when both the key and its base URL are in place; any earlier and the
  // refresh could miss the new URL.
  core::refresh_provider_configs("qwen");
  const std::string label = providers::dashscope_region_label(region->is_international);
  log::info(kConfigCommandsTarget, "Qwen API key saved for region: " + label, {}, span);
  co_await sync_key_to_ai_polishing_provider("qwen", key);
  co_return commands::string_to_json_response("Qwen API key saved successfully (" + label + ")");
}

// get_<provider>_api_key: the provider's key file only.
asio::awaitable<CommandAnswer> get_provider_api_key(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call.name);
  // Cuts the provider id out of the command name: "get_qwen_api_key" loses "get_" and "_api_key"
  // and leaves "qwen". This body must therefore be registered only under names of that form, with
  // the id spelt as the key files expect it.
  std::string_view provider = call.name;
  provider.remove_prefix(std::string_view("get_").size());
  provider.remove_suffix(std::string_view("_api_key").size());
  Result<std::string> key = core::read_provider_api_key(provider);
  // Only this provider's failure is also logged; for the others the error goes to the page alone.
  if (!key && provider == "volcanoengine") {
    log::warn(kConfigCommandsTarget, "⚠️ Failed to load volcanoengine API key: " + key.error(), {},
              span);
  }
  co_return commands::to_answer(std::move(key));
}

// Groq's key, obtained through the Groq service with the current state rather than by reading the
// key file here as get_provider_api_key does.
asio::awaitable<CommandAnswer> get_api_key(AsyncCommandCall call) {
  (void)command_span(call.name);
  co_return commands::to_answer(providers::get_groq_api_key(config_services().state));
}

// The provider id of "current_provider.txt" when the registry knows it.
std::optional<std::string> stored_current_provider() {
  // Every obstacle gives nullopt instead of an error: no settings path, a failed read, no stored
  // value or an unknown id. The caller can then simply move on to its next source.
  Result<std::filesystem::path> path = core::settings_file_path("current_provider.txt");
  if (!path) return std::nullopt;
  Result<std::optional<std::string>> text = core::read_trimmed_setting(*path, "current provider file");
  // Two layers are tested: the outer result fails when reading fails, the inner optional is empty
  // when there is no value.
  if (!text || !*text) return std::nullopt;
  if (!core::build_provider_registry().lookup_provider_descriptor(**text)) return std::nullopt;
  return **text;
}

// The key file of the provider chosen in this run, Groq's before any choice; a choice left empty
// takes the provider recorded in "current_provider.txt", and without a usable record the
// provider's key as the services resolve it.
asio::awaitable<CommandAnswer> get_current_api_key(AsyncCommandCall call) {
  (void)command_span(call.name);
  const core::AppState& state = config_services().state;
  // No choice and an empty choice differ here. An absent value becomes "groq" and is answered from
  // the key file below, while a present but empty string skips that line and goes on to the
  // recorded provider.
  const std::string chosen = state.api_provider_id->get().value_or("groq");
  if (!chosen.empty()) co_return commands::to_answer(core::read_provider_api_key(chosen));
  if (std::optional<std::string> stored = stored_current_provider()) {
    // Only this path calls set_state_api_key() before answering; the provider chosen in this run
    // is read without touching the state.
    core::set_state_api_key(state, *stored);
    co_return commands::to_answer(core::read_provider_api_key(*stored));
  }
  // Last resort, reached when the choice is empty and no usable record exists; Groq stands in if
  // this lookup finds no provider either.
  const core::ApiProvider provider =
      core::get_api_provider_from_state_or_file().value_or(core::ApiProvider::Groq);
  co_return commands::to_answer(providers::resolve_provider_api_key(state, provider));
}

}  // namespace

// Several names share one body here, and those bodies work out the provider from call.name.
// Renaming a command therefore changes which provider it acts on, not just how the pages call it.
void register_api_key_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "save_api_key", .async_body = &save_api_key},
      {.name = "save_soniox_api_key", .async_body = &save_plain_api_key},
      {.name = "save_mistral_api_key", .async_body = &save_plain_api_key},
      {.name = "save_elevenlabs_api_key", .async_body = &save_plain_api_key},
      {.name = "save_assemblyai_api_key", .async_body = &save_plain_api_key},
      {.name = "save_volcanoengine_api_key", .async_body = &save_volcanoengine_api_key},
      {.name = "save_qwen_api_key", .async_body = &save_qwen_api_key},
      {.name = "get_soniox_api_key", .async_body = &get_provider_api_key},
      {.name = "get_qwen_api_key", .async_body = &get_provider_api_key},
      {.name = "get_mistral_api_key", .async_body = &get_provider_api_key},
      {.name = "get_elevenlabs_api_key", .async_body = &get_provider_api_key},
      {.name = "get_assemblyai_api_key", .async_body = &get_provider_api_key},
      {.name = "get_volcanoengine_api_key", .async_body = &get_provider_api_key},
      {.name = "get_api_key", .async_body = &get_api_key},
      {.name = "get_current_api_key", .async_body = &get_current_api_key},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::config
