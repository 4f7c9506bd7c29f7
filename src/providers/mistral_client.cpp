/*
 * Transcribes one recording through Mistral, retrying the multipart upload when an attempt fails.
 * mistral_transcribe checks the language and the file size first, then hands the chat model over
 * to mistral_chat_transcribe, which makes a single request. Other models enter the attempt loop:
 * build_form makes the form, the request is sent under a cancel check, and judge_response turns
 * the answer into text or a failure. The failure's kind chooses the wait before the next attempt,
 * and its text is kept for the final error. A cancel leaves the loop at once.
 */
#include "providers/mistral_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "core/languages.hpp"
#include "log/log.hpp"
#include "net/http_status.hpp"
#include "net/provider_hosts.hpp"
#include "net/shared_http_client.hpp"
#include "providers/audio_file.hpp"
#include "providers/cancellable_request.hpp"
#include "providers/chat_completion.hpp"
#include "providers/log_targets.hpp"
#include "providers/log_text.hpp"
#include "providers/mistral_chat.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::uint32_t kMistralAttempts = 3;
constexpr std::string_view kChatModel = "voxtral-small-latest";

// The code with its standard phrase, "Unknown" for a code without one.
std::string code_and_phrase(int status) {
  const std::string_view phrase = net::reason_phrase(status);
  return fmt::format("{} {}", status, phrase.empty() ? std::string_view("Unknown") : phrase);
}

// Counts a last line without a newline too: "a\nb" has one newline and gives 2, and "a\nb\n" has
// two and also gives 2. Blank lines are counted. The result is only logged.
std::size_t line_count(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return text.ends_with('\n') ? lines : lines + 1;
}

// What the attempts have in common. The pointers borrow the audio, model and language held by
// mistral_transcribe, so those must stay alive and unmoved until the last form is built.
struct FormFields {
  const net::UploadBytes* audio;
  const std::string* model;
  const std::string* language;
  bool send_granularities;
  std::size_t vocabulary_lines;
  std::optional<float> temperature;
};

// Called once per attempt, because the form leaves with the request that is moved into the send.
// The file and model are present in every form; the temperature goes in only when set, and the
// language only when it is not exactly "auto", which leaves the field out. The log lines below
// repeat the same conditions, so a change to a field needs both places.
net::MultipartForm build_form(const FormFields& fields) {
  net::MultipartForm form;
  form.file("file", *fields.audio, "audio.wav", "audio/wav").text("model", *fields.model);
  if (fields.send_granularities) form.text("timestamp_granularities", "segment");
  if (fields.temperature) form.text("temperature", form_number(*fields.temperature));
  if (*fields.language != "auto") form.text("language", *fields.language);

  log_api("📋 [MISTRAL API] ===== 表单数据详情 =====");
  log_api(fmt::format("📋 [MISTRAL API] file: audio.wav ({} bytes)", fields.audio->size()));
  log_api("📋 [MISTRAL API] model: " + *fields.model);
  if (fields.send_granularities) {
    log_api("📋 [MISTRAL API] timestamp_granularities: segment");
    log_api(fmt::format("📋 [MISTRAL API] vocabulary词汇表: {} 行", fields.vocabulary_lines));
  }
  if (fields.temperature) {
    log_api("📋 [MISTRAL API] temperature: " + form_number(*fields.temperature));
  }
  log_api(*fields.language == "auto" ? std::string("📋 [MISTRAL API] language: auto (未发送)")
                                     : "📋 [MISTRAL API] language: " + *fields.language);
  log_api("📋 [MISTRAL API] ===========================");
  return form;
}

void log_first_request(const std::string& url, const std::string& model, std::size_t bytes) {
  log_api("🚀 [MISTRAL API] ===== 发送请求详情 =====");
  log_api("🚀 [MISTRAL API] 目标URL: " + url);
  log_api("🚀 [MISTRAL API] HTTP方法: POST");
  log_api("🚀 [MISTRAL API] 模型: " + model);
  log_api(fmt::format("🚀 [MISTRAL API] 音频文件大小: {} bytes", bytes));
  log_api("🚀 [MISTRAL API] Content-Type: multipart/form-data");
  log_api("🚀 [MISTRAL API] ===========================");
}

// One failed attempt; `unavailable` when it was answered with 503.
struct MistralAttemptFailure {
  // Full error text; mistral_transcribe keeps the latest one for its final message.
  std::string text;
  bool unavailable = false;
};

// A success status is not enough: a body that cannot be parsed is a failed attempt as well, and it
// leaves `unavailable` false, so it is retried after the short wait. The temperature affects only
// the log line.
std::expected<std::string, MistralAttemptFailure> judge_response(const net::HttpResponse& response,
                                                                 std::optional<float> temperature) {
  log_api("📨 收到响应，状态码: " + response.status_text());
  if (response.is_success()) {
    log_api("📝 [MISTRAL API] ===== 成功响应详情 =====");
    log_api(fmt::format("📝 [MISTRAL API] 响应体长度: {} bytes", response.body.size()));
    log_api("📝 [MISTRAL API] ===========================");
    auto parsed = parse_transcription_response(response.body);
    if (!parsed) {
      log_api("❌ 解析响应失败: " + parsed.error());
      return std::unexpected(MistralAttemptFailure{fmt::format(
          "Failed to parse response: {}. Response was: {}", parsed.error(), response.body)});
    }
    log_api("✅ [MISTRAL API] JSON解析成功");
    log_api(fmt::format("✅ [MISTRAL API] 转录文本长度: {} 字符", parsed->text.size()));
    if (temperature) {
      log_api(fmt::format("✅ [MISTRAL API] Mistral转录成功 (温度: {}): {} bytes",
                          form_number(*temperature), parsed->text.size()));
    } else {
      log_api(fmt::format("✅ [MISTRAL API] Mistral转录成功: {} bytes", parsed->text.size()));
    }
    return std::move(parsed->text);
  }
  log_api("❌ [MISTRAL API] ===== 错误响应详情 =====");
  log_api("❌ [MISTRAL API] HTTP状态: " + code_and_phrase(response.status));
  // Only the log gets the shortened body; the error built below carries the whole of it.
  log_api("❌ [MISTRAL API] 错误响应体: " + truncate_for_log(response.body));
  log_api("❌ [MISTRAL API] ==============================");
  std::string error = fmt::format("API request failed with status {}: {}",
                                  code_and_phrase(response.status), response.body);
  log_api("❌ [MISTRAL API] Mistral API请求失败: " + truncate_for_log(error));
  return std::unexpected(MistralAttemptFailure{std::move(error), response.status == 503});
}

}  // namespace

// The strings are taken by value, so they live in the coroutine's frame across each suspension.
// The clock is a reference and must outlive the returned awaitable.
boost::asio::awaitable<Result<std::string>> mistral_transcribe(
    std::string audio_path, std::string api_key, std::string model, std::string language,
    std::string vocabulary, std::optional<float> temperature, runtime::Clock& clock,
    core::CancelScope cancel_scope) {
  log_api("📡 [MISTRAL API] ===== 准备发送到Mistral API =====");
  log_api("🔑 [MISTRAL API] 使用模型: " + model);
  if (!core::provider_supports_language(core::ApiProvider::Mistral, language)) {
    co_return fail("Language '" + language +
                   "' is not supported by Mistral Voxtral models. Supported languages: English, "
                   "Spanish, French, Portuguese, Hindi, German, Dutch, Italian, Arabic");
  }
  log_api(language == "auto" ? std::string("🌐 [MISTRAL API] 输入语言: 自动（保持原语言）")
                             : "🌐 [MISTRAL API] 输入语言: " + language);
  log_api(temperature
              ? "🌡️ [MISTRAL API] 温度参数: Some(" + form_number(*temperature) + ")"
              : std::string("🌡️ [MISTRAL API] 温度参数: None"));
  // Checked before the route is chosen, so a missing or empty file fails the same way for the chat
  // model and for the upload.
  const auto size = audio_file_size(audio_path);
  if (!size) co_return fail("Failed to read audio file metadata: " + size.error());
  if (*size == 0) co_return fail("Audio file is empty");
  log_api(fmt::format("📁 [MISTRAL API] 音频文件大小: {} bytes", *size));

  // Only this exact model name takes the chat route. The moved strings are not used again, since
  // the branch returns, and the clock is not passed on because that route has no waits between
  // attempts.
  if (model == kChatModel) {
    log_api(fmt::format("🧠 [MISTRAL API] 使用聊天补全端点 ({})", model));
    co_return co_await mistral_chat_transcribe(std::move(audio_path), std::move(api_key),
                                               std::move(model), std::move(language),
                                               std::move(vocabulary), temperature, cancel_scope);
  }

  // Opened once and reused by the attempts, so a retry does not open the file again.
  const auto audio = open_audio_upload(audio_path);
  if (!audio) co_return fail("Failed to read audio file: " + audio.error());
  const std::string url =
      net::provider_base_url(net::ProviderHost::mistral) + "/v1/audio/transcriptions";
  // The addresses point at this coroutine's own parameters and local, which stay put for the whole
  // loop. Moving from model or language further down would change the forms of later attempts.
  const FormFields fields{
      &*audio,    &model, &language, !unicode::trim(vocabulary).empty(), line_count(vocabulary),
      temperature};
  std::string last_error;
  for (std::uint32_t attempt = 0; attempt < kMistralAttempts; ++attempt) {
    if (attempt != 0) log_api(fmt::format("🔄 重试第 {} 次...", attempt));
    // Built anew in each round, because the previous request was moved into the send.
    net::HttpRequest request("POST", url);
    request.headers.set("Authorization", "Bearer " + api_key);
    request.form = build_form(fields);
    if (attempt == 0) {
      log_first_request(url, model, audio->size());
    } else {
      log_api(fmt::format("🔄 [MISTRAL API] 重试 #{} - 目标URL: {}", attempt, url));
    }
    log_api("📤 [MISTRAL API] 正在发送HTTP POST请求到: " + url);
    // Captures the scope by value, so the check does not depend on this round's locals.
    auto cancel_requested = [cancel_scope] { return core::pipeline_cancelled(cancel_scope); };
    auto sent = co_await await_request_or_cancel(std::move(request), std::move(cancel_requested));
    bool unavailable = false;
    // Tested before the other failures, so that a cancel is neither recorded as an error nor
    // followed by a wait and another attempt.
    if (!sent && sent.error().cancelled) co_return fail(std::string(kCancelledByUser));
    // A failed exchange may still yield an answer, for instance when a response arrived but its
    // body could not be read. If so, it replaces the failure and is judged by its status, so a 503
    // of this kind also gets the longer wait.
    if (!sent) {
      auto answer =
          net::unread_error_answer(sent.error().error, "Failed to read error response body");
      if (answer) sent = std::move(*answer);
    }
    // Tested again because the step above may have turned the failure into a response.
    if (!sent) {
      const net::HttpError& error = sent.error().error;
      last_error =
          net::failure_text(error, "Failed to send request: ", "Failed to read response: ");
      // Here a response had begun to arrive, so its status is logged as well; other failures log
      // just the combined text.
      if (error.kind == net::HttpErrorKind::body && error.response) {
        log_api("📨 收到响应，状态码: " + error.response->status_text());
        log_api("❌ 读取响应失败: " + error.message);
      } else {
        log_api("❌ 请求发送失败: " + last_error);
      }
    } else {
      auto judged = judge_response(*sent, temperature);
      if (judged) co_return std::move(*judged);
      last_error = std::move(judged.error().text);
      unavailable = judged.error().unavailable;
    }
    // Leaves before the wait, since no attempt follows the last one.
    if (attempt + 1 == kMistralAttempts) break;
    // Each wait depends on the latest failure alone. A 503 in the first round followed by a
    // network error in the second waits 10 * 0 + 10 = 10 s, then 2 * 1 + 2 = 4 s.
    if (unavailable) {
      const std::uint32_t wait = 10 * attempt + 10;
      log_api(fmt::format("⚠️ 服务暂时不可用 (503)，等待 {} 秒后重试...", wait));
      co_await clock.sleep_for(std::chrono::seconds(wait));
    } else {
      const std::uint32_t wait = 2 * attempt + 2;
      log_api(fmt::format("⏳ 等待 {} 秒后重试...", wait));
      co_await clock.sleep_for(std::chrono::seconds(wait));
    }
  }
  co_return fail("所有重试都失败了。最后的错误: " + last_error);
}

}  // namespace murmurpad::providers
