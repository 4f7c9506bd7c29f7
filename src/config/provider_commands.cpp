// The transcription provider and its model, the provider's dictation languages, the Volcano
// Engine variant and the recording shortcut, as the provider settings page reads and saves them.
#include <array>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "config/command_groups.hpp"
#include "config/config_services.hpp"
#include "config/provider_switch.hpp"
#include "core/api_provider.hpp"
#include "core/current_api_provider.hpp"
#include "core/provider_files.hpp"
#include "core/provider_manager.hpp"
#include "core/provider_registry.hpp"
#include "core/settings_text.hpp"
#include "core/text_setting.hpp"
#include "core/volcano_variant.hpp"
#include "input/trigger_model.hpp"
#include "unicode/text.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;
using commands::AsyncCommandCall;
using commands::CommandAnswer;
using nlohmann::ordered_json;

// Each view is copied into a string of its own, so the JSON does not depend on the descriptor. No
// texts give an empty array, not null.
ordered_json texts_json(const std::vector<std::string_view>& texts) {
  ordered_json list = ordered_json::array();
  for (std::string_view text : texts) list.push_back(std::string(text));
  return list;
}

// Null for an id the registry does not know. The registry is asked for anew on each call; the
// shared pointer keeps the descriptor alive on its own, so callers hold it while they use its
// texts.
std::shared_ptr<const core::ProviderDescriptor> descriptor_of(std::string_view id) {
  return core::build_provider_registry().lookup_provider_descriptor(id);
}

asio::awaitable<CommandAnswer> save_api_provider(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call.name);
  const std::string provider = call.args.get<std::string>("provider");
  // The flag is passed on as an optional, so "not given" stays distinct from false. Checking the
  // name and storing it are left to the switch, whose error becomes the answer.
  Result<> switched =
      switch_transcription_provider(provider, call.args.optional<bool>("skipLocalPrepareEvent"), span);
  if (!switched) co_return commands::error_answer(switched.error());
  co_return commands::string_to_json_response("API provider saved successfully");
}

// Saves the model for the current provider, not for one named in the call. The file is written
// first; only then are the provider's configuration and the cached model brought up to date, so a
// failed write leaves both as they were.
asio::awaitable<CommandAnswer> save_model(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call.name);
  const std::string model(unicode::trim(call.args.get<std::string>("model")));
  if (model.empty()) co_return commands::error_answer("Model name cannot be empty");
  const std::string provider = core::global_provider_manager()->get_current_provider();
  const auto descriptor = descriptor_of(provider);
  // An unknown provider gives an empty default here and not an error as in get_model, because the
  // text is only a stand-by for the previous model.
  const std::string fallback(descriptor ? descriptor->default_model() : "");
  // Read before the write below replaces it. The previous model serves only the log message
  // further down, so a failed read is a warning and does not stop the save.
  Result<std::string> previous = core::read_provider_model(provider, fallback);
  if (!previous) {
    log::warn(kConfigCommandsTarget,
              "Failed to read previous model for '" + provider + "': " + previous.error() +
                  " (falling back to default '" + fallback + "')",
              {}, span);
    previous = fallback;
  }
  Result<std::filesystem::path> path = core::provider_config_file_path(provider, "model");
  if (!path) co_return commands::error_answer(path.error());
  if (Result<> written = core::write_settings_file(*path, model, provider + " model"); !written) {
    co_return commands::error_answer(written.error());
  }
  const bool local = unicode::ascii_iequals(provider, "local");
  // Saving the same local model again skips this message, but not the preload at the end.
  if (local && *previous != model) {
    log::info(kConfigCommandsTarget,
              "Releasing runtime for previous local model '" + *previous +
                  "' before switching to '" + model + "'",
              {}, span);
  }
  // Follows the write so that the refresh finds the new model in the file.
  core::refresh_provider_configs(provider);
  // get_model answers from this cached value first; without this line it would go on reporting the
  // old model after a save.
  config_services().state.current_model->set(model);
  // Comes last, when file, configuration and cached model already agree on the new model.
  if (local) spawn_local_runtime_preload("MODEL_SWITCH");
  co_return commands::string_to_json_response("Model saved successfully");
}

asio::awaitable<CommandAnswer> get_model(AsyncCommandCall call) {
  (void)command_span(call.name);
  // The cached model is used unless it is absent or empty; then the current provider's file is
  // read, with the descriptor's default model as the fallback.
  std::optional<std::string> cached = config_services().state.current_model->get();
  if (cached && !cached->empty()) co_return commands::string_to_json_response(std::move(*cached));
  const std::string provider = core::global_provider_manager()->get_current_provider();
  const auto descriptor = descriptor_of(provider);
  // The default model comes from the descriptor, so an unknown provider has to be turned away
  // before the read.
  if (!descriptor) co_return commands::error_answer("Unknown provider: " + provider);
  co_return commands::to_answer(core::read_provider_model(provider, descriptor->default_model()));
}

// The saved model of the provider the text names, read from the file save_model writes for it:
// "SONIOX" and "local-models" read "soniox_model.txt" and "local_model.txt".
asio::awaitable<CommandAnswer> get_provider_saved_model(AsyncCommandCall call) {
  (void)command_span(call.name);
  const std::string& text = call.args.get<std::string>("provider");
  const std::optional<core::ApiProvider> provider = core::parse_api_provider(text);
  if (!provider) co_return commands::error_answer("Unknown provider: " + text);
  const std::string_view id = core::api_provider_id(*provider);
  co_return commands::to_answer(core::read_provider_model(id, descriptor_of(id)->default_model()));
}

asio::awaitable<CommandAnswer> get_available_models_for_provider(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call.name);
  const std::string& provider = call.args.get<std::string>("provider");
  log::info(kConfigCommandsTarget, "🔍 Getting available models for provider: " + provider, {},
            span);
  // The id is looked up as sent, without trimming or lower-casing here.
  const auto descriptor = descriptor_of(provider);
  if (!descriptor) co_return commands::error_answer("Unknown provider: " + provider);
  const std::vector<std::string_view> models = descriptor->supported_models();
  // This text is for the log only; the answer is built separately by texts_json.
  std::string listed = "[";
  for (std::string_view model : models) {
    // The opening bracket makes the size 1, so anything longer already holds a model and needs a
    // comma: two models give ["a", "b"].
    if (listed.size() > 1) listed += ", ";
    listed += "\"" + std::string(model) + "\"";
  }
  log::info(kConfigCommandsTarget, "📋 Available models for " + provider + ": " + listed + "]", {},
            span);
  co_return commands::value_answer(texts_json(models));
}

asio::awaitable<CommandAnswer> get_api_provider(AsyncCommandCall call) {
  (void)command_span(call.name);
  // Asks the provider manager, the same source save_model uses to decide whose model it writes.
  co_return commands::string_to_json_response(core::global_provider_manager()->get_current_provider());
}

asio::awaitable<CommandAnswer> get_supported_languages_for_provider(AsyncCommandCall call) {
  (void)command_span(call.name);
  std::string id;
  // Only a missing provider means the current one. A given text is looked up as it is, so an empty
  // string does not fall back.
  if (std::optional<std::string> given = call.args.optional<std::string>("provider")) {
    id = std::move(*given);
  } else {
    Result<core::ApiProvider> current = core::get_api_provider_from_state_or_file();
    // If neither state nor file yields a provider, Groq's languages are shown instead of an error.
    id = std::string(core::api_provider_id(current.value_or(core::ApiProvider::Groq)));
  }
  const auto descriptor = descriptor_of(id);
  if (!descriptor) co_return commands::error_answer("Unknown provider: " + id);
  co_return commands::value_answer(texts_json(descriptor->supported_languages()));
}

// Only the standard workflow exists; the other names are still accepted so that older pages
// can save, and the file always records "standard".
asio::awaitable<CommandAnswer> save_volcanoengine_variant(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call.name);
  const std::string& variant = call.args.get<std::string>("variant");
  const std::string lower = unicode::ascii_lower(variant);
  constexpr std::array kAccepted = {"standard", "std", "fast", "flash", "turbo"};
  // The array holds C strings but `lower` is a std::string, so the comparison is by content and
  // not by pointer. "Turbo" is lowered to "turbo" and accepted; "turbo " with a space is not.
  if (std::find(kAccepted.begin(), kAccepted.end(), lower) == kAccepted.end()) {
    co_return commands::error_answer("Invalid Volcengine variant: " + lower);
  }
  Result<std::filesystem::path> path = core::settings_file_path("volcanoengine_variant.txt");
  if (!path) co_return commands::error_answer(path.error());
  // The constant is written, not the caller's text, so saving "fast" leaves "standard" in the
  // file.
  Result<> written =
      core::write_settings_file(*path, core::kStandardVolcanoEngineVariant, "Volcengine variant");
  if (!written) co_return commands::error_answer(written.error());
  core::resolve_volcano_engine_variant(variant);
  co_return commands::string_to_json_response("Volcengine variant saved");
}

asio::awaitable<CommandAnswer> get_volcanoengine_variant(AsyncCommandCall call) {
  (void)command_span(call.name);
  // A failed read is passed to the page as an error; no default is put in its place here.
  co_return commands::to_answer(core::read_volcano_engine_variant());
}

asio::awaitable<CommandAnswer> get_shortcut(AsyncCommandCall call) {
  (void)command_span(call.name);
  // A default stands in when no shortcut is set, so this command has no error answer.
  co_return commands::string_to_json_response(
      input::get_current_shortcut_or_default(config_services().state));
}

}  // namespace

// The readers and writers of this group are registered together; the page calls them by these
// names, so renaming one breaks its callers.
void register_provider_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "save_api_provider", .async_body = &save_api_provider},
      {.name = "save_model", .async_body = &save_model},
      {.name = "get_model", .async_body = &get_model},
      {.name = "get_provider_saved_model", .async_body = &get_provider_saved_model},
      {.name = "get_available_models_for_provider", .async_body = &get_available_models_for_provider},
      {.name = "get_api_provider", .async_body = &get_api_provider},
      {.name = "get_supported_languages_for_provider",
       .async_body = &get_supported_languages_for_provider},
      {.name = "save_volcanoengine_variant", .async_body = &save_volcanoengine_variant},
      {.name = "get_volcanoengine_variant", .async_body = &get_volcanoengine_variant},
      {.name = "get_shortcut", .async_body = &get_shortcut},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::config
