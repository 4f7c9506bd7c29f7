#include "providers/dashscope_upload.hpp"

#include <fmt/format.h>

#include <expected>
#include <filesystem>
#include <limits>
#include <variant>

#include "audio/recorded_audio.hpp"
#include "log/log.hpp"
#include "net/http_error.hpp"
#include "net/shared_http_client.hpp"
#include "providers/audio_file.hpp"
#include "providers/dashscope_endpoints.hpp"
#include "providers/log_targets.hpp"
#include "providers/log_text.hpp"
#include "providers/qwen_asr_client.hpp"
#include "providers/qwen_envelope.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::providers {

namespace {

// Applies to each upload attempt on its own, whereas the retry policy's budget of 900 s spans the
// attempts together.
constexpr std::chrono::seconds kUploadTimeout{120};

// The permission to store one recording, as given in the policy reply. Most values go into the
// form exactly as received; upload_dir becomes part of the object key and upload_host is the
// request's URL.
struct QwenUploadCertificate {
  std::string oss_access_key_id;
  std::string signature;
  std::string policy;
  std::string upload_dir;
  std::string upload_host;
  std::string x_oss_object_acl;
  std::string x_oss_forbid_overwrite;
};

// The strict reader finds this overload through its argument types, so the signature with the
// json::As tag has to stay as it is.
Result<QwenUploadCertificate> decode_json(const json::Value& value,
                                          json::As<QwenUploadCertificate>) {
  json::Record record(value, "QwenUploadCertificate");
  QwenUploadCertificate certificate;
  certificate.oss_access_key_id = record.field<std::string>("oss_access_key_id");
  certificate.signature = record.field<std::string>("signature");
  certificate.policy = record.field<std::string>("policy");
  certificate.upload_dir = record.field<std::string>("upload_dir");
  certificate.upload_host = record.field<std::string>("upload_host");
  certificate.x_oss_object_acl = record.field<std::string>("x_oss_object_acl");
  certificate.x_oss_forbid_overwrite = record.field<std::string>("x_oss_forbid_overwrite");
  return record.finish(std::move(certificate));
}

// Fields 1-9 of the storage form, the file last.
net::HttpRequest upload_request(const QwenUploadCertificate& certificate,
                                const std::string& object_key, const std::string& content_type,
                                const std::string& file_name, const net::UploadBytes& audio) {
  // The storage service expects the file as the last field of the form. The audio comes in by
  // const reference, so one attempt does not use it up and the next can build a fresh form from
  // it.
  net::MultipartForm form;
  form.text("OSSAccessKeyId", certificate.oss_access_key_id)
      .text("Signature", certificate.signature)
      .text("policy", certificate.policy)
      .text("key", object_key)
      .text("x-oss-object-acl", certificate.x_oss_object_acl)
      .text("x-oss-forbid-overwrite", certificate.x_oss_forbid_overwrite)
      .text("success_action_status", "200")
      .text("x-oss-content-type", content_type)
      .file("file", audio, file_name, content_type);
  net::HttpRequest request("POST", certificate.upload_host);
  request.form = std::move(form);
  request.timeout = kUploadTimeout;
  return request;
}

// Makes one upload and returns its error, or an empty optional on success. The pointers refer to
// locals of the calling coroutine, which must stay alive until this one has finished.
boost::asio::awaitable<std::optional<DashScopeUploadError>> upload_attempt(
    const QwenUploadCertificate* certificate, const std::string* object_key,
    const std::string* content_type, const std::string* file_name, const net::UploadBytes* audio) {
  using Kind = DashScopeUploadError::Kind;
  // The policy's signature travels with the form: only to https, or to this machine.
  if (auto allowed = check_key_destination(certificate->upload_host); !allowed) {
    co_return DashScopeUploadError{Kind::Network,
                                   "Failed to upload audio to DashScope: " + allowed.error()};
  }
  // The body of a success is never read; that of an error status may be unreadable.
  auto response =
      net::answer_without_body(co_await net::shared_http_client().send(upload_request(
                                   *certificate, *object_key, *content_type, *file_name, *audio)),
                               "Failed to read upload response");
  if (!response) {
    const net::HttpError& error = response.error();
    // Connection failures, timeouts and broken transfers may pass, so they are marked for another
    // attempt. Other transport failures are reported at once.
    const bool retryable =
        error.is_connect() || error.is_timeout() || error.kind == net::HttpErrorKind::transfer;
    co_return DashScopeUploadError{
        Kind::Network, "Failed to upload audio to DashScope: " + error.message, retryable};
  }
  if (response->is_success()) co_return std::nullopt;
  // The status is stored beside the shortened body because should_retry decides by it; the false
  // flag is not consulted for this kind.
  co_return DashScopeUploadError{Kind::Status, truncate_for_log(response->body), false,
                                 response->status};
}

// One attempt, announced in the log with its number from 1.
boost::asio::awaitable<std::expected<std::monostate, DashScopeUploadError>> logged_upload_attempt(
    std::uint32_t index, const QwenUploadCertificate* certificate, const std::string* object_key,
    const std::string* content_type, const std::string* file_name, const net::UploadBytes* audio) {
  // The index counts from 0, so the first attempt is logged as 1.
  log_api(fmt::format("📤 Uploading audio to DashScope (attempt {})", index + 1));
  std::optional<DashScopeUploadError> failure =
      co_await upload_attempt(certificate, object_key, content_type, file_name, audio);
  // Turns the optional error into the expected type that the retry helper works with; the
  // monostate stands for a success that carries no data.
  if (failure) co_return std::unexpected(std::move(*failure));
  co_return std::monostate{};
}

}  // namespace

// Picks the failures worth repeating. A status of 408 or 503 is tried again, while 403 is final
// because the same form would be sent once more; a network error follows the flag set when it was
// made.
bool DashScopeUploadError::should_retry() const {
  switch (kind) {
    case Kind::Request:
      return false;
    case Kind::Network:
      return retryable;
    case Kind::Status:
      return status == 408 || (status >= 500 && status <= 599);
  }
  return false;
}

std::string upload_error_display(const DashScopeUploadError& error) {
  // For the other kinds the text is already a full sentence. A status error holds only the reply
  // body, so the status and prefix are added here.
  if (error.kind != DashScopeUploadError::Kind::Status) return error.text;
  return "DashScope audio upload failed (" + net::status_text(error.status) + "): " + error.text;
}

std::string upload_policy_missing_data_message(const std::optional<std::string>& message) {
  // The fallback is used only when the reply had no message at all; an empty message is kept as it
  // is.
  return message.value_or("Qwen upload policy response missing data");
}

std::string media_type_for_path(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"wav", "audio/wav"},   {"mp3", "audio/mpeg"}, {"m4a", "audio/mp4"},
      {"ogg", "audio/ogg"},   {"oga", "audio/ogg"},  {"opus", "audio/opus"},
      {"flac", "audio/flac"}, {"aac", "audio/aac"},  {"webm", "audio/webm"},
  };
  const std::string extension = std::filesystem::path(path).extension().string();
  // The extension includes its dot. This skips names without one, for which taking the part after
  // the dot would throw, and names like "clip." that have nothing behind it. "a.MP3" passes, is
  // lowered to "mp3" and gives "audio/mpeg".
  if (extension.size() > 1) {
    const std::string lowered = unicode::ascii_lower(std::string_view(extension).substr(1));
    for (const auto& [name, type] : kTypes) {
      if (name == lowered) return std::string(type);
    }
  }
  return "application/octet-stream";
}

std::string dashscope_upload_file_name(std::string_view path) {
  std::string name = std::filesystem::path(path).filename().string();
  if (name.empty() || name == "." || name == ".." || !unicode::is_valid_utf8(name)) {
    name = "recording.wav";
  }
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

RetryPolicy dashscope_upload_retry_policy() {
  RetryPolicy policy;
  policy.name = "DASHSCOPE_UPLOAD";
  // The count is set so high that the time budget below is what ends the retries in practice. The
  // delays start at 500 ms and are capped at 30 s, with jitter applied.
  policy.max_attempts = std::numeric_limits<std::uint32_t>::max();
  policy.initial_delay = std::chrono::milliseconds(500);
  policy.max_delay = std::chrono::seconds(30);
  policy.jitter = 0.5;
  policy.budget = std::chrono::seconds(900);
  policy.log_target = std::string(kApiTarget);
  return policy;
}

boost::asio::awaitable<Result<std::string>> qwen_upload_and_transcribe(
    std::string audio_path, std::string api_key, std::string base_url, std::string model,
    std::string language, std::string vocabulary, runtime::Clock& clock) {
  log_api(fmt::format("🉑 [QWEN ASR] Starting transcription with model '{}' (language: {})", model,
                      language));
  // Size problems are found before anything is sent. A file of exactly kQwenMaxAudioBytes is still
  // accepted, because only a larger one is refused.
  const auto size = audio_file_size(audio_path);
  if (!size) co_return fail("Failed to open audio file: " + size.error());
  if (*size == 0) co_return fail(std::string("Audio file is empty"));
  if (*size > kQwenMaxAudioBytes) {
    co_return fail(fmt::format("Audio file is too large for Qwen ASR ({} bytes, max 10MB)", *size));
  }
  // Opened ahead of the policy request, so a file that cannot be read costs no network call. The
  // upload attempts point to this object, so it has to outlive the retries.
  const auto audio = open_audio_upload(audio_path);
  if (!audio) co_return fail("Failed to read audio file: " + audio.error());

  net::HttpRequest policy_request = dashscope_upload_policy_request(base_url, api_key, model);
  // The request already carries the key in its header, but nothing has left the machine yet; the
  // check looks at the very URL that would be used.
  if (auto allowed = check_key_destination(policy_request.url); !allowed) {
    co_return fail("Failed to request upload policy: " + allowed.error());
  }
  auto policy = co_await net::shared_http_client().send(std::move(policy_request));
  if (!policy) {
    co_return fail(net::failure_text(policy.error(), "Failed to request upload policy: ",
                                     "Failed to read upload policy response: "));
  }
  if (!policy->is_success()) {
    co_return fail("Failed to get upload policy (" + policy->status_text() +
                   "): " + truncate_for_log(policy->body));
  }
  auto envelope = json::decode<QwenEnvelope<QwenUploadCertificate>>(policy->body);
  if (!envelope) co_return fail("Invalid upload policy response: " + envelope.error());
  // The certificate may arrive under either member of the envelope; "output" is taken first and
  // "data" only when that is absent. If both are missing, the optional stays empty and the next
  // test reports it.
  std::optional<QwenUploadCertificate> certificate =
      envelope->output ? std::move(envelope->output) : std::move(envelope->data);
  if (!certificate) {
    co_return fail(upload_policy_missing_data_message(envelope->message) +
                   " (request_id: " + envelope->request_id.value_or("") + ")");
  }

  const std::string file_name = dashscope_upload_file_name(audio_path);
  // A view into the certificate, which stays alive to the end. Dropping the trailing slashes
  // leaves exactly one between directory and name: "a/b/" and "clip.wav" give "a/b/", a new UUID,
  // "-clip.wav".
  std::string_view directory = certificate->upload_dir;
  while (directory.ends_with('/')) directory.remove_suffix(1);
  // Built once before the retries, so each attempt writes to the same object. The random UUID
  // keeps recordings with equal file names apart.
  const std::string object_key =
      std::string(directory) + "/" + audio::uuid_text(audio::new_uuid_v4()) + "-" + file_name;
  // Taken from the original path and not from file_name, which may have been replaced by
  // "recording.wav" and would then show the wrong type.
  const std::string content_type = media_type_for_path(audio_path);

  using Attempt = std::expected<std::monostate, DashScopeUploadError>;
  // Passes addresses of locals in this frame. That holds because the retries are awaited to their
  // end right below, before any of those locals goes away.
  auto attempt = [&](std::uint32_t index) {
    return logged_upload_attempt(index, &*certificate, &object_key, &content_type, &file_name,
                                 &*audio);
  };
  const Attempt uploaded = co_await retry_with_backoff<std::monostate, DashScopeUploadError>(
      dashscope_upload_retry_policy(),
      [](const DashScopeUploadError& error) { return error.should_retry(); }, upload_error_display,
      attempt, clock);
  // Nothing is transcribed unless the upload succeeded; the error kept is turned into text only
  // now, after the retry logic has used its kind and status.
  if (!uploaded) co_return fail(upload_error_display(uploaded.error()));
  // The strings are moved only in this last step, since the policy request and the object key
  // needed them earlier. The service is given the stored object's address, not the audio itself.
  co_return co_await request_qwen_asr_transcription(std::move(base_url), std::move(api_key),
                                                    std::move(model), "oss://" + object_key,
                                                    std::move(language), std::move(vocabulary));
}

}  // namespace murmurpad::providers
