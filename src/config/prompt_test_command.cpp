// The prompt editor's trial run: one real polishing request with the prompt being edited on a
// sample text, scored with the similarity check that guards polished dictations. Only reads
// settings.
#include <array>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "config/command_groups.hpp"
#include "config/config_services.hpp"
#include "core/app_state_access.hpp"
#include "core/pipeline_cancel.hpp"
#include "json/writer.hpp"
#include "pipeline/chat_client.hpp"
#include "polish/active_polishing.hpp"
#include "polish/active_provider_access.hpp"
#include "polish/default_prompts.hpp"
#include "polish/polishing_schema.hpp"
#include "polish/provider_config_store.hpp"
#include "polish/provider_presets.hpp"
#include "providers/groq_service.hpp"
#include "text/text_similarity.hpp"
#include "unicode/text.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;
using commands::AsyncCommandCall;
using commands::CommandAnswer;
using nlohmann::ordered_json;

// Last resort, used when the call names no threshold and the settings cannot be loaded.
constexpr float kDefaultThreshold = 0.25F;

// Key and endpoint are resolved together so that a key is sent only to the service it was chosen
// for.
struct Destination {
  std::string key;
  std::string endpoint;
};

// Groq (exactly so written) is always tried on its own service; any other provider where its
// configuration points.
Result<Destination> destination_of(const std::string& provider) {
  const core::AppState& state = config_services().state;
  if (provider == "groq") {
    Result<std::string> key = providers::get_groq_api_key(state);
    if (!key) return fail("Groq API key error: " + key.error());
    // The endpoint is the preset's default, so an endpoint saved in Groq's record has no effect on
    // a trial run.
    return Destination{.key = std::move(*key),
                       .endpoint = polish::ai_polishing_provider_default_endpoint("groq")};
  }
  // Key first, then endpoint: when both are missing, the caller hears about the key. The prefixes
  // tell the two failures apart.
  Result<std::string> key =
      polish::resolve_ai_polishing_api_key(state, provider, &providers::get_groq_api_key);
  if (!key) return fail("API key error: " + key.error());
  Result<std::string> endpoint = polish::resolve_ai_polishing_endpoint(provider);
  if (!endpoint) return fail("Endpoint error: " + endpoint.error());
  return Destination{.key = std::move(*key), .endpoint = std::move(*endpoint)};
}

ordered_json similarity_json(const text::SimilarityResult& result) {
  const text::SimilarityMetrics& m = result.metrics;
  ordered_json metrics = ordered_json::object();
  metrics["edit_distance"] = json::single_precision(m.edit_distance);
  metrics["token_overlap"] = json::single_precision(m.token_overlap);
  metrics["length_ratio"] = json::single_precision(m.length_ratio);
  metrics["question_pattern"] = json::single_precision(m.question_pattern);
  metrics["change_rate"] = json::single_precision(m.change_rate);
  ordered_json object = ordered_json::object();
  object["score"] = json::single_precision(result.score);
  object["is_valid"] = result.is_valid;
  object["metrics"] = std::move(metrics);
  object["language"] = std::string(text::similarity_language_name(result.language));
  object["needs_llm_validation"] = result.needs_llm_validation;
  // The member is always present: the reason's name after a rejection, otherwise null, so a reader
  // need not test whether it exists.
  object["rejection_reason"] =
      result.rejection_reason
          ? ordered_json(std::string(text::rejection_reason_name(*result.rejection_reason)))
          : ordered_json(nullptr);
  return object;
}

std::string prompt_of(const AsyncCommandCall& call) {
  // An empty prompt is a prompt too: the user is trying what the model does without one.
  if (std::optional<std::string> prompt = call.args.optional<std::string>("prompt")) return *prompt;
  // Without a prompt in the call the effective one is used, and the built-in one if that cannot be
  // loaded, so a trial run never fails for want of a prompt.
  return polish::effective_ai_polishing_prompt().value_or(polish::default_ai_polishing_prompt());
}

// Settles provider, destination, model and prompt, sends one request and scores the reply against
// the sample. A value in the call goes before a saved one, so unsaved edits can be tried. Any
// failure up to the reply ends the run with an error answer.
asio::awaitable<CommandAnswer> test_ai_polishing_prompt(AsyncCommandCall call) {
  (void)command_span(call.name);
  core::reset_pipeline_cancel(std::nullopt);
  const core::AppState& state = config_services().state;
  const std::optional<std::string> given = call.args.optional<std::string>("provider");
  // A missing provider and one of spaces only both end up empty and select the active provider.
  // The case is kept, which matters for the exact "groq" comparison in destination_of.
  std::string provider = given ? std::string(unicode::trim(*given)) : std::string();
  if (provider.empty()) {
    provider = polish::load_active_ai_polishing_provider().value_or(std::string("groq"));
  }
  // Needed for its temperature further down; loading it this early also ends the run before a key
  // is looked up if the record cannot be read.
  Result<polish::AiPolishingProviderConfig> config =
      polish::load_ai_polishing_provider_config(provider);
  if (!config) co_return commands::error_answer(config.error());
  Result<Destination> destination = destination_of(provider);
  if (!destination) co_return commands::error_answer(destination.error());

  pipeline::ChatRequest request;
  request.api_key = std::move(destination->key);
  request.endpoint = std::move(destination->endpoint);
  const std::optional<std::string> model = call.args.optional<std::string>("model");
  // A model of spaces only counts as not given, so the provider's configured model is used, and
  // then the fallback model.
  if (model && !unicode::trim(*model).empty()) {
    request.model = std::string(unicode::trim(*model));
  } else {
    request.model =
        polish::resolve_ai_polishing_model(provider).value_or(std::string(polish::kFallbackModel));
  }
  request.system_prompt = prompt_of(call);
  request.user_text = call.args.get<std::string>("text");
  // Must follow the choice of the model, because the effort depends on both provider and model.
  request.reasoning_effort = polish::gemini_flash_reasoning_effort(provider, request.model);
  request.temperature = call.args.optional<float>("temperature").value_or(config->temperature);
  // The vocabulary is an extra: if it cannot be loaded, or is blank, the field stays unset and the
  // run goes on.
  if (Result<std::string> vocabulary = core::load_vocabulary(state)) {
    const std::string trimmed(unicode::trim(*vocabulary));
    if (!trimmed.empty()) request.vocabulary = trimmed;
  }
  // Looked up with the endpoint in use, so `request.endpoint` must be set by now. Without a schema
  // the request does not stream.
  request.schema = polish::resolve_polishing_schema_from_last_test(provider, request.endpoint);
  request.streaming = request.schema && request.schema->streaming;
  // Copied before the request is moved into the call below; afterwards `request.user_text` could
  // no longer be relied on for the comparison.
  const std::string sample = request.user_text;
  Result<pipeline::ChatReply> reply = co_await pipeline::send_chat_request(std::move(request));
  if (!reply) co_return commands::error_answer("AI processing failed: " + reply.error());

  // The call's threshold wins over the saved one, and the constant is left for failed loads. With
  // 0.4 in the call and 0.6 saved, 0.4 applies and the settings are not read.
  float threshold = kDefaultThreshold;
  if (std::optional<float> asked = call.args.optional<float>("similarityThreshold")) {
    threshold = *asked;
  } else if (Result<polish::AiPolishingSettings> settings = polish::load_ai_polishing_settings()) {
    threshold = settings->similarity_threshold;
  }
  const text::SimilarityResult similarity =
      text::compute_text_similarity(text::polish_similarity_config(threshold), sample, reply->text);
  // The reply is returned even when the similarity check rejects it, so the editor can show the
  // text next to the reason.
  ordered_json answer = ordered_json::object();
  answer["polished_text"] = reply->text;
  answer["similarity_result"] = similarity_json(similarity);
  co_return commands::value_answer(answer);
}

}  // namespace

// A single entry, in the same table form as the other command groups.
void register_prompt_test_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "test_ai_polishing_prompt", .async_body = &test_ai_polishing_prompt},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::config
