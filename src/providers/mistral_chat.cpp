/*
 * Sends a recording to Mistral's chat completions endpoint and returns the text of the answer. The
 * file is read, base64-encoded and wrapped as a data URL, then paired in a single user message
 * with the instruction from build_mistral_chat_prompt. The same body object feeds both the
 * redacted log copy and the request. Cancellation is checked just before the request is built, and
 * the scope is passed on to the sending helper. Failures come back as error results, and nothing
 * is retried here.
 */
#include "providers/mistral_chat.hpp"

#include <fmt/format.h>

#include "json/writer.hpp"
#include "log/log.hpp"
#include "net/provider_hosts.hpp"
#include "providers/audio_file.hpp"
#include "providers/audio_redaction.hpp"
#include "providers/cancellable_request.hpp"
#include "providers/chat_completion.hpp"
#include "providers/log_targets.hpp"
#include "providers/log_text.hpp"
#include "providers/vocabulary_terms.hpp"

namespace murmurpad::providers {

namespace {

constexpr float kDefaultTemperature = 0.1F;
constexpr std::uint32_t kMaxTokens = 4096;

// Returns a view of either a literal or the argument itself, so the caller's string must outlive
// the result. An unlisted code passes through: "de" gives "Transcribe in German.", "pt" gives
// "Transcribe in pt."
std::string_view language_name(std::string_view code) {
  if (code == "zh" || code == "zh-CN" || code == "zh-TW") return "Chinese";
  if (code == "en") return "English";
  if (code == "ja") return "Japanese";
  if (code == "ko") return "Korean";
  if (code == "fr") return "French";
  if (code == "de") return "German";
  if (code == "es") return "Spanish";
  return code;
}

}  // namespace

std::string build_mistral_chat_prompt(std::string_view language, std::string_view vocabulary) {
  std::string prompt = "Please transcribe this audio accurately with proper punctuation.";
  if (language != "auto") prompt += fmt::format(" Transcribe in {}.", language_name(language));
  const auto terms = vocabulary_terms(vocabulary);
  if (!terms.empty()) {
    prompt +=
        "\n\nPay attention to these technical terms: " + fmt::format("{}", fmt::join(terms, ", "));
    log_api(fmt::format("🧠 [MISTRAL CHAT] 使用词汇表: {} 个词", terms.size()));
  }
  return prompt;
}

boost::asio::awaitable<Result<std::string>> mistral_chat_transcribe(
    std::string audio_path, std::string api_key, std::string model, std::string language,
    std::string vocabulary, std::optional<float> temperature, core::CancelScope cancel_scope) {
  log_api("🧠 [MISTRAL CHAT] === 开始聊天补全转录 ===");
  log_api("🧠 [MISTRAL CHAT] 模型: " + model);
  auto audio = read_audio_file(audio_path);
  if (!audio) co_return fail("读取音频文件失败: " + audio.error());
  std::string encoded = base64_encode(*audio);
  // clear() alone keeps the capacity, so shrink_to_fit() follows to ask for the memory back.
  // Base64 turns every 3 bytes into 4, so a 3 MB recording would otherwise sit beside its 4 MB
  // encoding.
  audio->clear();
  audio->shrink_to_fit();
  log_api(fmt::format("🧠 [MISTRAL CHAT] 音频已编码，大小: {} bytes", encoded.size()));

  const float used_temperature = temperature.value_or(kDefaultTemperature);
  ChatCompletionRequest body;
  body.model = model;
  std::vector<ChatContentPart> parts;
  parts.emplace_back(ChatInputAudioPart{"data:audio/wav;base64," + encoded});
  // The data URL holds its own copy by now, so this one is released before the body is serialised.
  encoded.clear();
  encoded.shrink_to_fit();
  parts.emplace_back(ChatTextPart{build_mistral_chat_prompt(language, vocabulary)});
  body.messages.push_back(ChatMessage{"user", std::move(parts)});
  body.temperature = used_temperature;
  body.max_tokens = kMaxTokens;
  body.stream = false;

  const std::string url =
      net::provider_base_url(net::ProviderHost::mistral) + "/v1/chat/completions";
  log_api("🧠 [MISTRAL CHAT] 发送请求到: " + url);
  const auto body_json = chat_completion_json(body);
  // The body carries the whole recording as text, so it passes through the redaction before it
  // reaches the log.
  log_api("📤 [MISTRAL CHAT] Request JSON:\n" + redact_audio_data_url(json::to_pretty(body_json)));
  log_api("📤 [MISTRAL CHAT] Model: " + model);
  log_api("📤 [MISTRAL CHAT] Temperature: " + form_number(used_temperature));

  // Nothing above suspends the coroutine, so a cancel raised while the file was read and encoded
  // is first noticed here, before a connection is used.
  if (core::pipeline_cancelled(cancel_scope)) co_return fail(std::string(kCancelledByUser));

  net::HttpRequest request("POST", url);
  request.headers.set("Authorization", "Bearer " + api_key);
  request.headers.set("Content-Type", "application/json");
  serialize_chat_completion_request(request, body);
  auto sent = co_await send_cancellable_request(std::move(request), cancel_scope, "未知错误",
                                                "解析响应失败: ");
  if (!sent) co_return fail(std::move(sent.error()));
  const net::HttpResponse& response = *sent;
  log_api("🧠 [MISTRAL CHAT] 响应状态: " + response.status_text());
  if (!response.is_success()) {
    log_api("❌ [MISTRAL CHAT] 错误响应: " + response.body);
    co_return fail("聊天补全失败: " + response.status_text() + " - " + response.body);
  }
  nlohmann::json reply;
  // parse() reports malformed JSON by throwing; the catch turns that into an error result like the
  // other failures.
  try {
    reply = nlohmann::json::parse(response.body);
  } catch (const nlohmann::json::exception& error) {
    co_return fail(std::string("解析响应失败: ") + error.what());
  }
  auto answer = extract_chat_completion_text(reply);
  if (!answer) co_return fail(std::move(answer.error()));
  log_api(fmt::format("🧠 [MISTRAL CHAT] 转录完成，长度: {} 字符", answer->size()));
  co_return std::move(*answer);
}

}  // namespace murmurpad::providers
