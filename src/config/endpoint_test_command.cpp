// The provider dialog's "Test" button: finds out whether a chat model answers at the endpoint the
// user typed (trying the usual chat paths when a base URL was given), which structured-output
// form and token parameter it takes, whether it streams and how fast it is; on success the
// provider's record keeps what was learned and the tested key is offered to transcription.
#include <array>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "config/command_groups.hpp"
#include "config/config_services.hpp"
#include "config/endpoint_probe.hpp"
#include "config/key_destination.hpp"
#include "config/key_sync.hpp"
#include "config/streaming_probe.hpp"
#include "net/url.hpp"
#include "polish/active_polishing.hpp"
#include "polish/active_provider_access.hpp"
#include "polish/polishing_schema.hpp"
#include "polish/provider_config_store.hpp"
#include "polish/provider_presets.hpp"
#include "providers/groq_service.hpp"
#include "runtime/clock.hpp"
#include "unicode/text.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;
using commands::AsyncCommandCall;
using commands::CommandAnswer;
using polish::AiPolishingTestResult;
using polish::ResponseProtocol;

// Tried in this order after the typed URL. In the suffix check of candidate_urls the two shorter
// entries already match whatever the "/v1" ones match; the longer ones matter for the URLs that
// are built.
constexpr std::array<std::string_view, 4> kChatSuffixes = {
    "/v1/chat/completions", "/chat/completions", "/v1/completions", "/completions"};

std::string separator() {
  // The line character takes several bytes in UTF-8, so the string is grown piece by piece; the
  // std::string constructor that repeats one char could not build it.
  std::string line;
  for (int i = 0; i < 40; ++i) line += "━";
  return line;
}

void info(const std::string& text) {
  log::info(kConfigCommandsTarget, text);
}

// The URL the user typed first, then, unless it already names a chat path, that URL with each
// usual chat path appended.
std::vector<std::string> candidate_urls(std::string_view endpoint) {
  // Trailing slashes go first because each suffix starts with one: "host/v1/" becomes "host/v1".
  // Blank input leaves an empty base, which still yields a list, so the result always has a first
  // element.
  std::string base(unicode::trim(endpoint));
  while (base.ends_with('/')) base.pop_back();
  std::vector<std::string> candidates{base};
  // A base of "host/v1" gives five candidates: itself, "host/v1/v1/chat/completions",
  // "host/v1/chat/completions" and the two plain completions forms. A base that already ends in
  // "/chat/completions" stays the only one.
  if (std::ranges::none_of(kChatSuffixes, [&](std::string_view s) { return base.ends_with(s); })) {
    for (const std::string_view suffix : kChatSuffixes)
      candidates.push_back(base + std::string(suffix));
  }
  return candidates;
}

// Builds the text shown for a passed test, for example "Ping OK (JSON schema supported, SSE
// streaming supported)". The streaming part follows the separate streaming test passed in as
// `streams`, not the flag inside the protocol.
std::string features(const polish::SchemaProtocol& protocol, bool streams) {
  std::string labels;
  switch (protocol.response_protocol) {
    case ResponseProtocol::kNone:
      labels = "JSON schema not supported";
      break;
    case ResponseProtocol::kJsonObject:
      labels = "JSON object supported";
      break;
    case ResponseProtocol::kJsonSchema:
      labels = "JSON schema supported";
      break;
  }
  if (streams) labels += ", SSE streaming supported";
  return "Ping OK (" + labels + ")";
}

// Used for the log line only. kNone leaves the switch and shares the final return, so a value
// without its own case would also read "None".
std::string_view variant_name(ResponseProtocol protocol) {
  switch (protocol) {
    case ResponseProtocol::kJsonObject:
      return "JsonObject";
    case ResponseProtocol::kJsonSchema:
      return "JsonSchema";
    case ResponseProtocol::kNone:
      break;
  }
  return "None";
}

struct TestInputs {
  std::string provider;
  std::string key;
  // True only when the dialog sent a key that is not blank. A key from the settings leaves it
  // false, and test_ai_polishing_api then checks where that key may go.
  bool key_typed = false;
  std::string model;
  std::optional<std::string> effort;
};

// Settles the provider first, because the key lookup and the reasoning effort both depend on it.
// The only error it returns is a failed lookup of the stored key; a missing provider or model
// falls back to a default.
Result<TestInputs> inputs_of(const AsyncCommandCall& call) {
  TestInputs inputs;
  const std::optional<std::string> provider = call.args.optional<std::string>("provider");
  inputs.provider = provider ? unicode::to_lower(unicode::trim(*provider)) : std::string();
  // A missing or blank provider means the active one, and "groq" when no active one can be loaded.
  if (inputs.provider.empty()) {
    inputs.provider = polish::load_active_ai_polishing_provider().value_or(std::string("groq"));
  }
  const std::optional<std::string> key = call.args.optional<std::string>("apiKey");
  if (key && !unicode::trim(*key).empty()) {
    inputs.key = std::string(unicode::trim(*key));
    inputs.key_typed = true;
  } else {
    // A blank key counts as not given. The lookup may succeed with an empty string, which stands
    // for a keyless server: the later steps then skip the origin check and the sync.
    const core::AppState& state = config_services().state;
    Result<std::string> stored = inputs.provider == "groq"
                                     ? providers::get_groq_api_key(state)
                                     : polish::resolve_ai_polishing_api_key(
                                           state, inputs.provider, &providers::get_groq_api_key);
    if (!stored) return fail(stored.error());
    inputs.key = std::move(*stored);
  }
  inputs.model = call.args.optional<std::string>("model").value_or(
      polish::active_ai_polishing_model().value_or(std::string(polish::kFallbackModel)));
  inputs.effort = polish::gemini_flash_reasoning_effort(inputs.provider, inputs.model);
  return inputs;
}

// What a successful probe hands to the common second half of the command. `url` is the address
// that answered, which the streaming test, the stored record and the answer all use in place of
// the typed one.
struct Passed {
  EndpointProbeOutcome outcome;
  std::string url;
  // Set only when a candidate after the first answered. Trimming spaces or trailing slashes from
  // the typed URL does not count as a correction.
  bool corrected = false;
};

// Groq has one preset endpoint, so there is no candidate list and an endpoint sent by the dialog
// is not read. The inputs are taken by value so that the coroutine owns them while it is
// suspended.
asio::awaitable<Result<Passed>> probe_groq(TestInputs inputs) {
  const std::string url = polish::ai_polishing_provider_default_endpoint("groq");
  info("🚀 Starting AI Polishing API test for Groq");
  info("   Endpoint: " + net::url_for_messages(url));
  Result<EndpointProbeOutcome> probed =
      co_await test_ai_polishing_endpoint(inputs.effort, url, inputs.key, inputs.model);
  if (!probed) {
    log::error(kConfigCommandsTarget, "❌ Groq API test FAILED: " + probed.error());
    co_return fail("Groq API test failed: " + probed.error() + ". Please check your API key.");
  }
  co_return Passed{.outcome = std::move(*probed), .url = url, .corrected = false};
}

// Probes the candidates one at a time and stops at the first that answers, so the order of
// candidate_urls decides which URL is kept when several would work.
asio::awaitable<Result<Passed>> probe_candidates(TestInputs inputs, std::string endpoint) {
  const std::vector<std::string> candidates = candidate_urls(endpoint);
  const std::string count = std::to_string(candidates.size());
  info("🚀 Starting AI Polishing API test for OpenAI-compatible endpoint");
  info("   User-provided endpoint: " + net::url_for_messages(endpoint));
  info("   Generated " + count + " candidate URLs to test");
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    info("   Candidate " + std::to_string(i + 1) + ": " + net::url_for_messages(candidates[i]));
  }
  std::string last_error;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // The reference stays valid across the co_await below, because the vector is a constant local
    // of this coroutine and lives in its frame.
    const std::string& url = candidates[i];
    const std::string n = std::to_string(i + 1);
    info(separator());
    info("🔄 Testing candidate " + n + " of " + count + ": " + net::url_for_messages(url));
    Result<EndpointProbeOutcome> probed =
        co_await test_ai_polishing_endpoint(inputs.effort, url, inputs.key, inputs.model);
    if (probed) {
      if (i == 0) {
        info("✅ User's original endpoint works correctly!");
      } else {
        info("✅ AI Polishing endpoint auto-corrected from '" + net::url_for_messages(endpoint) +
             "' to '" + net::url_for_messages(url) + "'");
      }
      co_return Passed{.outcome = std::move(*probed), .url = url, .corrected = i > 0};
    }
    // Overwritten on each failure, so the final error names only the last candidate. With five
    // candidates the reasons for the first four are found in the warnings alone.
    last_error = "Endpoint " + url + " failed: " + probed.error();
    log::warn(kConfigCommandsTarget, "⚠️ Candidate " + n + " failed: " + probed.error());
  }
  log::error(kConfigCommandsTarget, separator());
  log::error(kConfigCommandsTarget, "❌ AI Polishing API test FAILED!");
  log::error(kConfigCommandsTarget, "   Tried " + count + " candidate endpoints");
  log::error(kConfigCommandsTarget, "   Last error: " + last_error);
  log::error(kConfigCommandsTarget, separator());
  co_return fail("AI polishing API test failed. Tried " + count +
                 " endpoints. Last error: " + last_error);
}

// What a passed test leaves in the provider's record: the endpoint that answered, the tested
// model and key, and what the test found. Name, lists, temperature, speeds and effort stay.
void record_test(polish::AiPolishingProviderConfig& config, const AiPolishingTestResult& result,
                 const std::string& key) {
  // Endpoint and model are optional in the result and are dereferenced without a check; the caller
  // must have filled both, as test_ai_polishing_api does.
  config.endpoint = *result.endpoint;
  config.model = *result.model;
  // A keyless server (Ollama) is stored without a key, as saving its settings stores it: an empty
  // key would count as a changed one and the next save would throw these findings away.
  config.api_key = key.empty() ? std::nullopt : std::optional<std::string>(key);
  config.schema_protocol = result.schema_protocol;
  config.schema_mode = result.schema_mode;
  config.supports_json_schema = result.supports_json_schema;
  config.supports_streaming = result.supports_streaming;
  config.supports_audio = result.supports_audio;
  config.last_test = result;
}

// Runs in two halves. The first collects the inputs and finds a URL that answers, by the Groq
// route or the candidate route; the second tests streaming there, builds one result, stores it and
// offers the key to transcription. An error before the store leaves the provider's record
// untouched.
asio::awaitable<CommandAnswer> test_ai_polishing_api(AsyncCommandCall call) {
  (void)command_span(call.name);
  Result<TestInputs> inputs = inputs_of(call);
  if (!inputs) co_return commands::error_answer(inputs.error());
  const bool groq = inputs->provider == "groq";
  // A placeholder error, since a Result needs some content; both branches below assign it before
  // it is read.
  Result<Passed> passed = fail(std::string());
  if (groq) {
    passed = co_await probe_groq(*inputs);
  } else {
    // A non-blank endpoint from the dialog wins over the stored one. A failed lookup of the stored
    // endpoint becomes an empty string, which then cannot pass the origin check for a saved key.
    const std::optional<std::string> given = call.args.optional<std::string>("endpoint");
    const Result<std::string> stored = polish::resolve_ai_polishing_endpoint(inputs->provider);
    const std::string endpoint =
        given && !unicode::trim(*given).empty() ? *given : stored.value_or(std::string());
    // Must come before the probe, which sends the key. Checking the first candidate covers the
    // rest, as they only add a path to the same scheme, host and port. Typed keys and empty keys
    // skip the check.
    if (!inputs->key_typed && !inputs->key.empty()) {
      Result<> allowed =
          check_saved_key_origin(candidate_urls(endpoint).front(), stored.value_or(std::string()));
      if (!allowed) co_return commands::error_answer(allowed.error());
    }
    passed = co_await probe_candidates(*inputs, endpoint);
  }
  if (!passed) co_return commands::error_answer(passed.error());

  polish::SchemaProtocol protocol = passed->outcome.protocol;
  // Uses the URL and the token parameter that the probe has just proved, so the streaming test
  // does not fail over something already settled.
  const bool streams = co_await test_sse_streaming_support(inputs->effort, passed->url, inputs->key,
                                                           inputs->model, protocol.token_param);
  // The stored protocol streams only when both the probe's flag and this test say so. A failed
  // streaming test turns streaming off but does not fail the command.
  protocol.streaming = protocol.streaming && streams;
  std::string message = features(protocol, streams);
  if (passed->corrected) message += " - URL auto-corrected to: " + passed->url;
  // Decided by the provider's name alone; no request with audio is sent.
  const bool audio = polish::is_gemini_provider(inputs->provider);
  if (groq) {
    info("🎉 Groq API test PASSED!");
  } else {
    info("🎉 AI Polishing API test PASSED!");
    info("   Final endpoint: " + net::url_for_messages(passed->url));
  }
  info("   JSON protocol: " + std::string(variant_name(protocol.response_protocol)));
  info(std::string("   SSE streaming: ") + (streams ? "true" : "false"));
  info(std::string("   Audio multimodal: ") + (audio ? "true" : "false"));

  const AiPolishingTestResult result{
      .success = true,
      .supports_json_schema = protocol.response_protocol != ResponseProtocol::kNone,
      .supports_streaming = streams,
      .supports_audio = audio,
      .message = std::move(message),
      .tested_at = runtime::unix_seconds(),
      .schema_protocol = protocol,
      .schema_mode = protocol.response_protocol,
      .provider = inputs->provider,
      .endpoint = passed->url,
      .model = inputs->model,
      .tokens_per_second = passed->outcome.tokens_per_second,
  };
  // A failed save turns a passed test into an error answer and returns before the key is offered
  // to transcription.
  Result<> stored = polish::update_ai_polishing_provider_config(
      inputs->provider,
      [&](polish::AiPolishingProviderConfig& config) { record_test(config, result, inputs->key); });
  if (!stored) co_return commands::error_answer(stored.error());
  // A keyless local server (Ollama) has nothing to share.
  if (!inputs->key.empty()) co_await sync_ai_polishing_key_to_transcription(inputs->key);
  // Answers with the same result that went into the record. The sync returns no value, so its
  // outcome cannot alter this answer.
  co_return commands::value_answer(polish::test_result_json(result));
}

}  // namespace

void register_endpoint_test_commands() {
  // Static storage keeps the table alive after this function has returned.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "test_ai_polishing_api", .async_body = &test_ai_polishing_api},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::config
