// The first-run onboarding: whether it is done and what the overlay needs for its next step,
// and storing the user's cloud-or-local choice together with the matching provider switch.
#include <array>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "config/command_groups.hpp"
#include "config/config_services.hpp"
#include "config/local_models.hpp"
#include "config/provider_switch.hpp"
#include "core/onboarding_choice.hpp"
#include "core/provider_manager.hpp"
#include "sessions/trace_context.hpp"
#include "transcription/provider_config_lookup.hpp"
#include "unicode/text.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;
using commands::AsyncCommandCall;
using commands::CommandAnswer;
using nlohmann::ordered_json;

// Selects which model's status is reported as "local_status"; the other ids only count towards
// "any_local_ready".
constexpr std::string_view kDefaultLocalModel = "sensevoice-small";

// A configuration that cannot be read, a missing key and a key made of spaces all give false, so
// the status is still answered in these cases.
bool groq_has_api_key() {
  Result<core::ProviderConfig> config = transcription::get_provider_config("groq");
  return config && config->api_key && !unicode::trim(*config->api_key).empty();
}

// Both commands answer with this object, so the overlay gets the same shape whether it asks for
// the status or has just stored a choice. Only an unreadable choice makes it fail.
asio::awaitable<Result<ordered_json>> onboarding_status() {
  Result<std::optional<core::OnboardingChoice>> choice = core::read_onboarding_choice();
  if (!choice) co_return fail(std::move(choice.error()));
  const std::string provider = core::global_provider_manager()->get_current_provider();
  const bool has_key = groq_has_api_key();
  bool any_ready = false;
  std::optional<LocalModelStatus> default_status;
  // supported_local_model_ids is empty here, so the body does not run, any_ready stays false and
  // "local_status" is null. With ids present, a model whose manager or status fails is skipped and
  // does not spoil the answer for the rest.
  for (const std::string& id : supported_local_model_ids()) {
    Result<std::shared_ptr<LocalModelManager>> manager = local_model_manager(id);
    if (!manager) continue;
    Result<LocalModelStatus> status = co_await (*manager)->status();
    if (!status) continue;
    // This must come before the move below, which may leave the status emptied.
    any_ready = any_ready || status->ready;
    if (id == kDefaultLocalModel) default_status = std::move(*status);
  }
  ordered_json choice_json = nullptr;
  if (*choice) choice_json = **choice == core::OnboardingChoice::Cloud ? "cloud" : "local";
  // One of three signs is enough for "completed": a stored choice, a Groq key or a ready model. A
  // user with a key but no stored choice thus gets "completed" true together with "choice" null.
  co_return ordered_json{
      {"completed", choice->has_value() || has_key || any_ready},
      {"choice", std::move(choice_json)},
      {"provider", provider},
      {"groq_has_api_key", has_key},
      {"default_local_model", std::string(kDefaultLocalModel)},
      {"local_ready", default_status && default_status->ready},
      {"any_local_ready", any_ready},
      {"local_status",
       default_status ? local_model_status_json(*default_status) : ordered_json(nullptr)}};
}

asio::awaitable<CommandAnswer> get_onboarding_status(AsyncCommandCall call) {
  (void)command_span(call.name);
  co_return commands::to_answer(co_await onboarding_status());
}

asio::awaitable<CommandAnswer> complete_onboarding_choice(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call.name);
  const sessions::TraceContext trace =
      sessions::create_trace_context("complete_onboarding_choice", std::nullopt, std::nullopt, span);
  // Case and surrounding spaces are ignored, so " Cloud " is accepted as "cloud". Any other word
  // is refused before anything is written.
  const std::string text = unicode::ascii_lower(unicode::trim(call.args.get<std::string>("choice")));
  std::optional<core::OnboardingChoice> choice;
  if (text == "cloud") choice = core::OnboardingChoice::Cloud;
  if (text == "local") choice = core::OnboardingChoice::Local;
  if (!choice) co_return commands::error_answer("Unsupported onboarding choice");
  // The choice is stored before the provider is switched. If the switch then fails, the error is
  // answered but the stored choice remains.
  if (Result<> written = core::write_onboarding_choice(*choice); !written) {
    co_return commands::error_answer(written.error());
  }
  const bool cloud = *choice == core::OnboardingChoice::Cloud;
  // Cloud selects "groq" and leaves the optional flag unset; local passes true for it.
  Result<> switched = switch_transcription_provider(
      cloud ? "groq" : "local", cloud ? std::nullopt : std::optional<bool>(true), trace.span);
  if (!switched) co_return commands::error_answer(switched.error());
  // The status is read afresh after both steps, so it already includes the new choice and the
  // provider now current.
  co_return commands::to_answer(co_await onboarding_status());
}

}  // namespace

void register_onboarding_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "get_onboarding_status", .async_body = &get_onboarding_status},
      {.name = "complete_onboarding_choice", .async_body = &complete_onboarding_choice},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::config
