/*
 * Transcribes a recording through Groq's API, with retries and an optional second pass at a higher
 * temperature. groq_transcribe reads the audio once, gathers everything an attempt needs in an
 * AttemptContext and runs up to three attempts, waiting between them. Each attempt builds a fresh
 * request and reports a text, a failure worth repeating, or a cancellation that ends the loop.
 * groq_transcribe_with_temperature_fallback wraps this and repeats the whole run when the text
 * contains a known subtitle credit.
 */
#include "providers/groq_client.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>

#include "log/log.hpp"
#include "net/provider_hosts.hpp"
#include "providers/audio_file.hpp"
#include "providers/cancellable_request.hpp"
#include "providers/chat_completion.hpp"
#include "providers/groq_prompt.hpp"
#include "providers/log_targets.hpp"
#include "providers/log_text.hpp"

namespace murmurpad::providers {

namespace {

using std::chrono::seconds;

// Counts the first try as well, so there are at most two waits.
constexpr int kGroqAttempts = 3;
constexpr float kFallbackTemperature = 0.3F;
// A first run above this temperature is not repeated: 0.15 or no temperature qualifies, 0.2 does
// not.
constexpr float kFallbackTemperatureCeiling = 0.15F;

// Searched byte for byte, so spaces and punctuation have to match exactly. The array size must
// equal the number of entries: a leftover empty view would be found in every text and make each
// transcript look like a credit.
constexpr std::array<std::string_view, 7> kCreditPhrases = {
    "多谢您的收看,欢迎订阅我的频道",
    "请不吝点赞 订阅 转发 打赏支持晨光视频栏目",
    "中文字幕志愿者 张明。",
    "中文字幕志愿者 张明",
    "中文字幕志愿者 王丽",
    "中文字幕由 SubHub 社区提供",
    "Subtitles by the SubHub community",
};

void log_request_title(std::string_view title, std::optional<float> temperature) {
  if (temperature) {
    log_api(fmt::format("{} (温度: {})...", title, form_number(*temperature)));
  } else {
    log_api(fmt::format("{}...", title));
  }
}

// One failed attempt. Attempts take their context by pointer: it lives in the caller's frame.
struct GroqAttemptFailure {
  bool final = false;  // cancelled: no further attempt
  std::string text;
};

struct AttemptContext {
  const net::UploadBytes* audio;
  const std::string* api_key;
  const std::string* model;
  const std::string* prompt;
  // The user's choice, used for the log lines; the next member is what is sent, and empty there
  // means automatic detection.
  const std::string* language;
  const std::string* mapped_language;
  std::optional<float> temperature;
  core::CancelScope cancel_scope;
};

// Runs once per attempt because the request is moved away when it is sent; the audio handle is
// therefore copied from the context, not moved. `first` keeps the language lines from being logged
// again on retries.
net::HttpRequest build_request(const AttemptContext& context, bool first) {
  net::MultipartForm form;
  form.file("file", *context.audio, "audio.wav", "audio/wav")
      .text("model", *context.model)
      .text("response_format", "json")
      .text("prompt", *context.prompt);
  if (context.temperature) form.text("temperature", form_number(*context.temperature));
  if (!context.mapped_language->empty()) {
    form.text("language", *context.mapped_language);
    if (first) {
      log_api(fmt::format("🌐 添加language参数到API请求: {} (UI选择: {})", *context.mapped_language,
                          *context.language));
    }
  } else if (first) {
    log_api(fmt::format("🌐 使用自动语言检测,不发送language参数 (UI选择: {})", *context.language));
  }
  net::HttpRequest request(
      "POST", net::provider_base_url(net::ProviderHost::groq) + "/openai/v1/audio/transcriptions");
  request.headers.set("Authorization", "Bearer " + *context.api_key);
  request.form = std::move(form);
  return request;
}

// Sets `unavailable` to whether the answer was a 503; a failure without an answer clears it.
boost::asio::awaitable<std::expected<std::string, GroqAttemptFailure>> run_attempt(
    const AttemptContext* context, bool first, bool* unavailable) {
  net::HttpRequest request = build_request(*context, first);
  const core::CancelScope scope = context->cancel_scope;
  auto cancelled = [scope] { return core::pipeline_cancelled(scope); };
  // Checked before anything is sent. This also catches a cancellation that came during the wait
  // between attempts, since that wait is not given the cancel scope.
  if (cancelled())
    co_return std::unexpected(GroqAttemptFailure{true, std::string(kCancelledByUser)});
  auto outcome = co_await await_request_or_cancel(std::move(request), cancelled);
  if (!outcome) {
    if (outcome.error().cancelled) {
      co_return std::unexpected(GroqAttemptFailure{true, std::string(kCancelledByUser)});
    }
    // When a status arrived but its error body could not be read, the answer is kept with "Unknown
    // error" as its body. It then takes the normal status path, so a 503 still gets its longer
    // wait.
    if (auto answer = net::unread_error_answer(outcome.error().error, "Unknown error")) {
      outcome = std::move(*answer);
    } else {
      *unavailable = false;
      co_return std::unexpected(GroqAttemptFailure{
          false, net::failure_text(outcome.error().error,
                                   "Failed to send request: ", "Failed to read response: ")});
    }
  }
  const net::HttpResponse& response = *outcome;
  log_api(fmt::format("📨 收到响应，状态码: {}", response.status_text()));
  if (!response.is_success()) {
    *unavailable = response.status == 503;
    co_return std::unexpected(
        GroqAttemptFailure{false, fmt::format("Groq API failed ({}): {}", response.status_text(),
                                              truncate_for_log(response.body))});
  }
  log_api(fmt::format("📝 原始响应长度: {} bytes", response.body.size()));
  // A successful status with an undecodable body is a failed attempt too and is repeated like a
  // network error.
  auto parsed = parse_transcription_response(response.body);
  if (!parsed) {
    *unavailable = false;
    co_return std::unexpected(
        GroqAttemptFailure{false, fmt::format("Failed to parse response: {}. Response was: {}",
                                              parsed.error(), response.body)});
  }
  if (context->temperature) {
    log_api(fmt::format("✅ 转录成功 (温度: {}): {} bytes", form_number(*context->temperature),
                        parsed->text.size()));
  } else {
    log_api(fmt::format("✅ 转录成功: {} bytes", parsed->text.size()));
  }
  co_return std::move(parsed->text);
}

}  // namespace

// An empty result means that no language is sent, which holds for "auto" and for an empty setting.
// "zh-Hans" becomes "zh"; "en" stays as it is.
std::string groq_request_language(std::string_view language) {
  if (language == "auto") return {};
  if (language.starts_with("zh-")) return "zh";
  return std::string(language);
}

bool contains_groq_credit_phrase(std::string_view text) {
  for (std::string_view phrase : kCreditPhrases) {
    if (text.find(phrase) != std::string_view::npos) return true;
  }
  return false;
}

boost::asio::awaitable<Result<std::string>> groq_transcribe(
    std::string audio_path, std::string api_key, std::string model, std::string language,
    std::string vocabulary, std::optional<float> temperature, runtime::Clock& clock,
    core::CancelScope cancel_scope) {
  log_request_title("📡 准备发送到Groq API", temperature);
  log_api("🔑 使用模型: " + model);
  log_api(language == "auto" ? std::string("🌐 输入语言: 自动（保持原语言）")
                             : "🌐 输入语言: " + language);
  const auto size = audio_file_size(audio_path);
  if (!size) co_return fail("Failed to read audio file metadata: " + size.error());
  // An empty recording ends here, before any request or retry.
  if (*size == 0) co_return fail("Audio file is empty");
  log_api(fmt::format("📁 音频文件大小: {} bytes", *size));
  const auto audio = open_audio_upload(audio_path);
  if (!audio) co_return fail("Failed to read audio file: " + audio.error());
  const std::string prompt = build_groq_prompt(language, vocabulary);
  const std::string mapped_language = groq_request_language(language);
  // The members are filled by position, and most are pointers to strings, so the compiler would
  // not notice two swapped ones. They point at locals and parameters of this coroutine, which stay
  // alive because each attempt is awaited below.
  const AttemptContext context{&*audio,   &api_key,         &model,      &prompt,
                               &language, &mapped_language, temperature, cancel_scope};

  bool unavailable = false;
  std::string last_error;
  for (int attempt = 0; attempt < kGroqAttempts; ++attempt) {
    if (attempt == 0) {
      log_request_title("🚀 发送请求到Groq API", temperature);
    } else {
      log_api(fmt::format("🔄 重试第 {} 次...", attempt));
    }
    auto result = co_await run_attempt(&context, attempt == 0, &unavailable);
    if (result) co_return std::move(*result);
    // A cancellation keeps its own message and is not wrapped in the "failed after" text below.
    if (result.error().final) co_return fail(std::move(result.error().text));
    last_error = std::move(result.error().text);
    if (attempt + 1 == kGroqAttempts) break;
    // The wait grows with the attempt number and depends on the latest failure: 10 s and then 20 s
    // after a 503, else 2 s and then 4 s. A 503 followed by a network error thus waits 10 s, then
    // 4 s.
    const seconds wait = unavailable ? seconds(10 * (attempt + 1)) : seconds(2 * (attempt + 1));
    log_api(fmt::format("⏳ [GROQ_TRANSCRIBE] Attempt {} failed, retrying in {}: {}", attempt + 1,
                        duration_text(wait), truncate_for_log(last_error)));
    co_await clock.sleep_for(wait);
  }
  co_return fail(
      fmt::format("Groq transcription failed after {} attempts: {}", kGroqAttempts, last_error));
}

boost::asio::awaitable<Result<std::string>> groq_transcribe_with_temperature_fallback(
    std::string audio_path, std::string api_key, TranscriptionOptions options,
    runtime::Clock& clock) {
  // The arguments are copied here because the second run may need them again; that run can move
  // them.
  auto first = co_await groq_transcribe(audio_path, api_key, options.model, options.language,
                                        options.vocabulary, options.temperature, clock,
                                        options.cancel_scope);
  if (!first) co_return first;
  // Needs the option to be on and a first run at a low or unset temperature.
  const bool checked =
      options.hallucination_retry &&
      (!options.temperature || *options.temperature <= kFallbackTemperatureCeiling);
  if (!checked || !contains_groq_credit_phrase(*first)) co_return first;
  log_api("🔄 检测到需要温度回退的内容，重新尝试使用温度 0.3...");
  // This is a full run with its own attempts, so one call can send up to six requests.
  auto second =
      co_await groq_transcribe(std::move(audio_path), std::move(api_key), std::move(options.model),
                               std::move(options.language), std::move(options.vocabulary),
                               kFallbackTemperature, clock, options.cancel_scope);
  // The second text wins even if it contains a credit phrase again, as there is no third run. If
  // the second run fails or is cancelled, the first text is still returned as a success.
  if (second) {
    log_api(fmt::format("✅ 温度回退转录成功: {} bytes", second->size()));
    co_return second;
  }
  log_api("❌ 温度回退转录失败，使用原始结果: " + truncate_for_log(second.error()));
  co_return first;
}

}  // namespace murmurpad::providers
