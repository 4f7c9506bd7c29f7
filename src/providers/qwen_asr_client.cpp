/*
 * Builds a Qwen speech request, sends it to DashScope and reduces the reply to a transcript or an
 * error text. request_qwen_asr_transcription runs the whole path: it makes the prompt from the
 * vocabulary, builds the URL and JSON body, posts them, decodes the nested reply records and joins
 * the text parts of the first choice. The same prompt string is kept until the end, because the
 * transcript is compared with it to catch a model that echoes its instruction. Each stage that
 * fails ends the coroutine with its own message.
 */
#include "providers/qwen_asr_client.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "log/log.hpp"
#include "net/http_error.hpp"
#include "net/shared_http_client.hpp"
#include "providers/dashscope_endpoints.hpp"
#include "providers/log_targets.hpp"
#include "providers/log_text.hpp"
#include "providers/qwen_envelope.hpp"
#include "text/text_similarity.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::string_view kSystemPrompt =
    "You are an accurate speech transcription assistant. Return only the verbatim transcription "
    "with proper punctuation and no extra commentary.";
constexpr std::string_view kTermsSentence = "\nPay extra attention to the following terms: ";
constexpr std::size_t kMaxTerms = 50;
constexpr std::size_t kMaxTermChars = 600;

// The text is optional so that a content item without one still decodes; join_content_texts then
// skips it.
struct QwenMessageContent {
  std::optional<std::string> text;
};
struct QwenMessage {
  std::vector<QwenMessageContent> content;
};
struct QwenChoice {
  QwenMessage message;
};
struct QwenOutput {
  std::vector<QwenChoice> choices;
};

// The four decoders nest, from output through choices and message down to content. Field reads
// give plain values, and finish turns the completed record into the Result. The content, message
// and choices members are read as required, the text as optional.
Result<QwenMessageContent> decode_json(const json::Value& value, json::As<QwenMessageContent>) {
  json::Record record(value, "QwenMessageContent");
  QwenMessageContent content{record.optional_field<std::string>("text")};
  return record.finish(std::move(content));
}
Result<QwenMessage> decode_json(const json::Value& value, json::As<QwenMessage>) {
  json::Record record(value, "QwenMessage");
  QwenMessage message{record.field<std::vector<QwenMessageContent>>("content")};
  return record.finish(std::move(message));
}
Result<QwenChoice> decode_json(const json::Value& value, json::As<QwenChoice>) {
  json::Record record(value, "QwenChoice");
  QwenChoice choice{record.field<QwenMessage>("message")};
  return record.finish(std::move(choice));
}
Result<QwenOutput> decode_json(const json::Value& value, json::As<QwenOutput>) {
  json::Record record(value, "QwenOutput");
  QwenOutput output{record.field<std::vector<QwenChoice>>("choices")};
  return record.finish(std::move(output));
}

// Matches the whole trimmed, lower-cased tag, not a prefix: " zh-TW " becomes "zh-tw" and gives
// "zh", while "en-au" is not in the table and gives nullopt. The returned view points into the
// static table, so it outlives the local lowered string.
std::optional<std::string_view> request_language(std::string_view language) {
  static constexpr std::pair<std::string_view, std::string_view> kLanguages[] = {
      {"zh", "zh"},    {"zh-cn", "zh"}, {"zh-tw", "zh"}, {"zh-hans", "zh"}, {"zh-hant", "zh"},
      {"en", "en"},    {"en-us", "en"}, {"en-gb", "en"}, {"ja", "ja"},      {"jp", "ja"},
      {"de", "de"},    {"de-de", "de"}, {"ko", "ko"},    {"ko-kr", "ko"},   {"fr", "fr"},
      {"fr-fr", "fr"}, {"pt", "pt"},    {"pt-br", "pt"}, {"pt-pt", "pt"},   {"es", "es"},
      {"es-es", "es"}, {"es-mx", "es"}, {"ru", "ru"},    {"ar", "ar"},      {"it", "it"},
  };
  const std::string lowered = unicode::ascii_lower(unicode::trim(language));
  for (const auto& [input, code] : kLanguages) {
    if (input == lowered) return code;
  }
  return std::nullopt;
}

std::string join_content_texts(const std::vector<QwenMessageContent>& content) {
  std::string joined;
  for (const auto& item : content) {
    if (item.text) joined += *item.text;
  }
  return joined;
}

}  // namespace

std::string qwen_asr_prompt(std::string_view vocabulary) {
  std::vector<std::string_view> candidates;
  std::size_t start = 0;
  // The bound includes size() so that the piece after the last line break is read too. For "a\nb"
  // (size 3) start goes 0, 2, 4 and the loop ends. An empty vocabulary makes one pass and adds no
  // candidate.
  while (start <= vocabulary.size()) {
    std::size_t end = vocabulary.find('\n', start);
    if (end == std::string_view::npos) end = vocabulary.size();
    std::string_view line = vocabulary.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = unicode::trim(line);
    if (!line.empty()) candidates.push_back(line);
    start = end + 1;
  }
  std::string terms;
  std::size_t accepted = 0;
  std::size_t length = 0;
  for (std::string_view term : candidates) {
    if (accepted == kMaxTerms) break;
    // Counts the joined text in Unicode scalars rather than bytes, including the two characters of
    // ", " before every term but the first. Terms of 4 and 5 characters give 4, then 4 + 5 + 2 =
    // 11.
    const std::size_t next = length + unicode::scalar_count(term) + (accepted > 0 ? 2 : 0);
    // Stops at the first term that does not fit instead of trying shorter ones after it, so
    // earlier vocabulary lines take precedence. A first term of 601 characters leaves the prompt
    // without any terms. A total of exactly 600 is still accepted.
    if (next > kMaxTermChars) break;
    if (accepted > 0) terms += ", ";
    terms += term;
    ++accepted;
    length = next;
  }
  if (accepted < candidates.size()) {
    log::info(kApiTarget,
              fmt::format("ℹ️ [QWEN ASR] Vocabulary truncated: used {} term(s), omitted {} to "
                          "stay within ~{} chars.",
                          accepted, candidates.size() - accepted, kMaxTermChars));
  }
  std::string prompt(kSystemPrompt);
  if (accepted > 0) prompt += std::string(kTermsSentence) + terms;
  return prompt;
}

// The ordered JSON type keeps members in insertion order, which makes the output repeatable. The
// strings must be valid UTF-8, since dump throws on anything else.
std::string qwen_asr_request_body(std::string_view model, std::string_view prompt,
                                  std::string_view audio_url, std::string_view language) {
  using nlohmann::ordered_json;
  const auto code = request_language(language);
  ordered_json options = ordered_json::object();
  if (code) options["language"] = *code;
  // True for Chinese, English and an unrecognised language, false for other known codes: "ja-jp"
  // is not in the table and gives true, "ja" gives false. With an unrecognised language the
  // "language" option is left out as well.
  options["enable_itn"] = !code || *code == "zh" || *code == "en";
  ordered_json system{{"role", "system"},
                      {"content", ordered_json::array({ordered_json{{"text", prompt}}})}};
  ordered_json user{{"role", "user"},
                    {"content", ordered_json::array({ordered_json{{"audio", audio_url}}})}};
  ordered_json body{{"model", model},
                    {"input", ordered_json{{"messages", ordered_json::array({system, user})}}},
                    {"parameters", ordered_json{{"asr_options", options}}}};
  return body.dump();
}

bool is_prompt_leak(std::string_view transcript, std::string_view prompt) {
  // A blank text on either side is not a leak. The caller has already reported a blank transcript
  // with its own message by then.
  if (unicode::trim(transcript).empty() || unicode::trim(prompt).empty()) return false;
  const text::SimilarityConfig config{0.9f, 2.0f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f};
  return text::compute_text_similarity(config, prompt, transcript).score >= 0.9f;
}

boost::asio::awaitable<Result<std::string>> request_qwen_asr_transcription(
    std::string base_url, std::string api_key, std::string model, std::string audio_url,
    std::string language, std::string vocabulary) {
  const std::string prompt = qwen_asr_prompt(vocabulary);
  const std::string url =
      normalize_base_url(base_url) + "/api/v1/services/aigc/multimodal-generation/generation";
  // A refused URL ends the call here, before the key is placed in any request.
  if (auto allowed = check_key_destination(url); !allowed) {
    co_return fail("Failed to call Qwen transcription API: " + allowed.error());
  }
  net::HttpRequest request("POST", url);
  request.headers.set("Authorization", "Bearer " + api_key);
  request.headers.set("Content-Type", "application/json");
  request.headers.set("X-DashScope-OssResourceResolve", "enable");
  request.body = qwen_asr_request_body(model, prompt, audio_url, language);
  auto response = co_await net::shared_http_client().send(std::move(request));
  if (!response) {
    co_return fail(net::failure_text(response.error(), "Failed to call Qwen transcription API: ",
                                     "Failed to read Qwen response: "));
  }
  if (!response->is_success()) {
    co_return fail("Qwen transcription failed (" + response->status_text() +
                   "): " + truncate_for_log(response->body));
  }
  auto envelope = json::decode<QwenEnvelope<QwenOutput>>(response->body);
  if (!envelope) co_return fail("Invalid Qwen response: " + envelope.error());
  // A reply can decode well and still carry no output; its own message then becomes the error
  // text, with a fixed text when there is none.
  if (!envelope->output) {
    co_return fail(envelope->message.value_or("Qwen response missing transcription output"));
  }
  if (envelope->output->choices.empty()) {
    co_return fail(std::string("Qwen response did not include any choices"));
  }
  // Only the first choice is read. The emptiness check above must stay ahead of front(), which is
  // undefined on an empty vector.
  std::string transcript = join_content_texts(envelope->output->choices.front().message.content);
  // Trimming serves the test only; the transcript is returned with its outer whitespace intact.
  if (unicode::trim(transcript).empty()) {
    co_return fail("Qwen transcription returned empty text (response: " +
                   truncate_for_log(response->body) + ")");
  }
  // A leak is reported as a failure with the silence text, not as an empty transcript, so callers
  // see it in the error branch.
  if (is_prompt_leak(transcript, prompt)) {
    log::warn(kApiTarget,
              "🔇 [QWEN ASR] Detected prompt leak (transcription matches system prompt), treating "
              "as silence");
    co_return fail(std::string("Normal silence audio - no valid speech detected"));
  }
  co_return transcript;
}

}  // namespace murmurpad::providers
