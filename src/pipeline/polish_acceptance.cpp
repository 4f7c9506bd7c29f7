/*
 * Decides whether a polished text is accepted, running the local tests before any network call. A
 * cancelled session or a blank text yields a default outcome, and a passed similarity test accepts
 * at once. When that test fails and asks for a model's judgement, check_semantic_equivalence sends
 * both texts to the chat endpoint and reads a true or false reply. An error or a negative verdict
 * there leads to the rejection prepared beforehand, which still carries the polished text.
 */
#include "pipeline/polish_acceptance.hpp"

#include <fmt/format.h>

#include "log/log.hpp"
#include "net/http_error.hpp"
#include "net/shared_http_client.hpp"
#include "net/url.hpp"
#include "pipeline/pipeline_log.hpp"
#include "pipeline/session_output_order.hpp"
#include "text/text_similarity.hpp"
#include "unicode/text.hpp"

namespace murmurpad::pipeline {
namespace {

// Applies when the caller gives no timeout, as check_polish_acceptance does, so a slow endpoint
// holds up the result for a bounded time.
constexpr auto kSemanticTimeout = std::chrono::seconds(5);

// The reply format asked for here is a contract with check_semantic_equivalence, which looks for
// "true" at the start of the reply; change the two together.
constexpr std::string_view kSemanticInstructions =
    "You are a semantic comparison expert. Your task is to determine if two texts express the "
    "same core meaning, even if the wording or style differs.\n"
    "\n"
    "Compare the ORIGINAL text with the POLISHED text and determine:\n"
    "1. Do they convey the same core message/intent?\n"
    "2. Has the meaning been preserved despite any stylistic changes?\n"
    "\n"
    "Important considerations:\n"
    "- Minor stylistic improvements (removing filler words, better punctuation) should NOT be "
    "considered meaning changes\n"
    "- A question should still be a question after polishing (unless the user explicitly "
    "intended otherwise)\n"
    "- Adding excessive content that wasn't in the original IS a meaning change\n"
    "- Completely rewriting the text to say something different IS a meaning change\n"
    "\n"
    "Respond with ONLY \"true\" or \"false\":\n"
    "- true = the polished text preserves the original meaning (accept)\n"
    "- false = the polished text has changed the meaning (reject)";

// The key may only travel encrypted, or to this machine.
bool endpoint_may_carry_key(std::string_view endpoint) {
  // An endpoint that does not parse is refused. The host matters only for http: https passes with
  // any host, and every other scheme fails.
  auto url = net::parse_url(endpoint);
  if (!url) return false;
  if (url->scheme == "https") return true;
  return url->scheme == "http" && net::is_loopback_host(url->host);
}

PolishOutcome accepted(std::string polished) {
  PolishOutcome outcome;
  outcome.kind = PolishOutcomeKind::Accepted;
  outcome.text = std::move(polished);
  return outcome;
}

// Called on both ways to acceptance; after a model's approval the score logged is still the one
// that failed the local test.
void log_pass(const text::SimilarityResult& similarity) {
  log::info(kPipelineLogTarget,
            fmt::format("AI润色通过验证 (score: {:.3}, language: {})", similarity.score,
                        text::similarity_language_name(similarity.language)));
}

}  // namespace

asio::awaitable<Result<SemanticVerdict>> check_semantic_equivalence(
    std::string api_key, std::string endpoint, std::string model, std::string transcript,
    std::string polished, std::optional<std::chrono::seconds> timeout) {
  // Checked before the request is built, so a refused endpoint receives neither the key nor the
  // texts.
  if (!endpoint_may_carry_key(endpoint)) {
    co_return fail(
        "Semantic validation request failed: refusing to send the API key over "
        "plain http to " +
        net::url_for_messages(endpoint));
  }
  const std::chrono::seconds limit = timeout.value_or(kSemanticTimeout);
  nlohmann::ordered_json body;
  body["model"] = model;
  body["messages"] = nlohmann::ordered_json::array();
  body["messages"].push_back({{"role", "system"}, {"content", kSemanticInstructions}});
  body["messages"].push_back(
      {{"role", "user"},
       {"content", "ORIGINAL:\n<<<" + transcript + ">>>\n\nPOLISHED:\n<<<" + polished +
                       ">>>\n\nDo these texts express the same meaning? Respond with only "
                       "\"true\" or \"false\"."}});
  body["temperature"] = 0.0;
  // Room for the single word asked for; a longer reply is cut off, which does no harm because only
  // its beginning is read.
  body["max_tokens"] = 10;
  // Without streaming the answer arrives as one JSON document, which the single parse below relies
  // on.
  body["stream"] = false;

  net::HttpRequest request("POST", endpoint);
  request.headers.set("Authorization", "Bearer " + api_key);
  request.headers.set("Content-Type", "application/json");
  request.body = body.dump();
  request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(limit);
  auto sent = co_await net::shared_http_client().send(std::move(request));
  // Has to come before the general error handling, which moves `sent` away; handled here, the
  // message can name the limit in seconds.
  if (!sent && sent.error().is_timeout()) {
    co_return fail(
        fmt::format("Semantic validation timeout ({}s) - defaulting to reject", limit.count()));
  }
  // An error answer whose body broke off is still named by its status, with an empty body.
  auto response = net::answer_or_failure_text(
      std::move(sent), "", "Semantic validation request failed: Request send error: ",
      "Failed to parse semantic validation response: ");
  if (!response) co_return fail(std::move(response.error()));
  if (!response->is_success()) {
    co_return fail(fmt::format("Semantic validation failed ({}) [url: {}]: {}",
                               response->status_text(), net::url_for_messages(endpoint),
                               response->body));
  }
  // The last argument turns exceptions off: malformed JSON gives a discarded value, tested next,
  // instead of throwing out of the coroutine.
  nlohmann::json parsed = nlohmann::json::parse(response->body, nullptr, false);
  if (parsed.is_discarded()) {
    co_return fail("Failed to parse semantic validation response: invalid JSON");
  }
  std::string content;
  // Each level's type is tested before it is indexed, since nlohmann::json throws on indexing the
  // wrong type and a const object must not be indexed with an absent key. A reply of another shape
  // leaves `content` empty, which ends as a negative verdict and not as an error.
  if (parsed.is_object() && parsed.contains("choices") && parsed["choices"].is_array() &&
      !parsed["choices"].empty()) {
    const auto& first = parsed["choices"][0];
    if (first.is_object() && first.contains("message") && first["message"].is_object()) {
      const auto& message = first["message"];
      if (message.contains("content") && message["content"].is_string()) {
        content = message["content"].get<std::string>();
      }
    }
  }
  SemanticVerdict verdict;
  verdict.raw = unicode::to_lower(unicode::trim(content));
  // Only the start counts: " True." becomes "true." and accepts, while "the answer is true" or an
  // empty reply rejects.
  verdict.is_same_meaning = verdict.raw.starts_with("true");
  co_return verdict;
}

asio::awaitable<PolishOutcome> check_polish_acceptance(AcceptanceInput input,
                                                       ResultProcessorState& state) {
  // A text without a session id has nothing to cancel and goes straight to the content tests.
  if (input.session_id) {
    const bool cancelled = co_await is_session_cancelled(*input.session_id, state);
    if (cancelled) co_return PolishOutcome{};
  }
  // Comes before the check_similarity switch, so a blank reply is not accepted even with the
  // similarity test off.
  if (unicode::trim(input.polished).empty()) co_return PolishOutcome{};
  if (!input.check_similarity) co_return accepted(std::move(input.polished));

  const text::SimilarityResult similarity = text::compute_text_similarity(
      text::polish_similarity_config(input.similarity_threshold), input.transcript, input.polished);
  if (similarity.is_valid) {
    log_pass(similarity);
    co_return accepted(std::move(input.polished));
  }
  log::warn(kPipelineLogTarget,
            fmt::format("AI润色被拒绝：相似度验证失败 (score: {:.3}, language: {}, needs_llm: {})",
                        similarity.score, text::similarity_language_name(similarity.language),
                        similarity.needs_llm_validation));
  const text::SimilarityMetrics& m = similarity.metrics;
  log::warn(kPipelineLogTarget,
            fmt::format("  详细指标 - 编辑距离: {:.3}, 词汇重叠: {:.3}, 长度比率: {:.3}, "
                        "疑问句式: {:.3}, 变化率: {:.3}",
                        m.edit_distance, m.token_overlap, m.length_ratio, m.question_pattern,
                        m.change_rate));
  // Filled in before the model is asked, so that a failed comparison and a negative verdict both
  // fall through to the same return. It keeps the local score and threshold, whatever the model
  // answers.
  PolishOutcome rejected;
  rejected.kind = PolishOutcomeKind::Rejected;
  rejected.similarity_score = similarity.score;
  rejected.similarity_threshold = input.similarity_threshold;
  if (similarity.needs_llm_validation) {
    log::info(
        kPipelineLogTarget,
        fmt::format("尝试 LLM 语义验证 (rejection_reason: {})",
                    similarity.rejection_reason
                        ? std::string(text::rejection_reason_name(*similarity.rejection_reason))
                        : std::string("None")));
    // The strings are passed as copies, not moved: input.polished is needed again below, for
    // acceptance as well as for rejection.
    auto verdict = co_await check_semantic_equivalence(input.api_key, input.endpoint, input.model,
                                                       input.transcript, input.polished);
    if (!verdict) {
      log::warn(kPipelineLogTarget, "LLM 语义验证失败，默认拒绝: " + verdict.error());
    } else {
      log::info(kPipelineLogTarget, fmt::format("LLM 语义验证结果: is_same_meaning={}, raw='{}'",
                                                verdict->is_same_meaning, verdict->raw));
      if (verdict->is_same_meaning) {
        log::info(kPipelineLogTarget, "LLM 验证通过，接受润色结果");
        log_pass(similarity);
        co_return accepted(std::move(input.polished));
      }
    }
  }
  rejected.text = std::move(input.polished);
  co_return rejected;
}

}  // namespace murmurpad::pipeline
