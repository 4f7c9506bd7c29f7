/*
 * Carries one recording through Soniox's REST interface in a single coroutine, which keeps its
 * progress only in its own locals. The file id from the upload goes into the job request, and the
 * job id from that reply into the status and transcript addresses, so the steps can't be
 * reordered. Each request passes through one helper that turns a cancel, a transport failure, a
 * failing status or unreadable JSON into a failure text, and the first failure ends the run. The
 * caller's style decides how hints are filtered, how tokens are joined and how often the job is
 * polled.
 */
#include "providers/soniox_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "net/provider_hosts.hpp"
#include "providers/audio_file.hpp"
#include "providers/cancellable_request.hpp"
#include "providers/json_members.hpp"
#include "providers/log_targets.hpp"
#include "providers/service_hooks.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::string_view kAsyncModel = "stt-async-preview";
constexpr std::chrono::seconds kSonioxPollInterval{1};
// Bounds each request on its own, not the whole transcription; the upload lifts it.
constexpr std::chrono::seconds kRequestLimit{120};

// Codes must be lower case, since the hint is lower-cased before an exact comparison. The search
// is linear, so the order doesn't matter, but the array size must follow the list: a size too
// large would add empty entries.
constexpr std::array<std::string_view, 59> kHintCodes = {
    "af", "ar", "az", "be", "bg", "bn", "bs", "ca", "cs", "cy", "da", "de", "el", "en", "es",
    "et", "fa", "fi", "fr", "gl", "gu", "he", "hi", "hr", "hu", "id", "it", "ja", "kk", "kn",
    "ko", "lt", "lv", "mk", "ml", "mr", "ms", "nl", "no", "pa", "pl", "pt", "ro", "ru", "sk",
    "sl", "sq", "sr", "sv", "sw", "ta", "te", "th", "tl", "tr", "uk", "ur", "vi", "zh"};

// Maps spellings without checking that Soniox knows the code: " ZH-TW " becomes "zh", while "xx"
// comes back as it is. An empty result means that no hint is sent.
std::optional<std::string> hint_alias(std::string_view language) {
  const std::string_view trimmed = unicode::trim(language);
  if (trimmed.empty() || unicode::ascii_iequals(trimmed, "auto")) return std::nullopt;
  std::string lower = unicode::to_lower(trimmed);
  if (lower == "iw") return "he";
  if (lower == "zh_cn" || lower == "zh-tw" || lower == "zh-hans" || lower == "zh-hant") return "zh";
  return lower;
}

std::string rest_base_url() {
  return net::provider_base_url(net::ProviderHost::soniox);
}

// The path is appended to the base URL as it stands, so it must begin with a slash.
net::HttpRequest soniox_request(std::string method, std::string path, const std::string& key) {
  net::HttpRequest request(std::move(method), rest_base_url() + path);
  request.headers.set("Authorization", "Bearer " + key);
  request.timeout = kRequestLimit;
  return request;
}

// One exchange; the step's texts for a transport failure, a failing status and a reply that is
// not JSON.
// Not an aggregate: g++ 12 can corrupt a brace-initialised aggregate temporary passed by value
// into a co_await-ed call.
struct Step {
  // Keeps views, not copies, and they are read after the request has been awaited. Pass string
  // literals, as the callers here do; a temporary string could be gone by then.
  Step(std::string_view with_send, std::string_view with_status, std::string_view with_parse)
      : send_failed(with_send), status_failed(with_status), parse_failed(with_parse) {}
  std::string_view send_failed;
  std::string_view status_failed;
  std::string_view parse_failed;
};

boost::asio::awaitable<Result<nlohmann::json>> exchange(net::HttpRequest request, Step step,
                                                        core::CancelScope scope) {
  auto cancelled = [scope] { return core::pipeline_cancelled(scope); };
  // Checked before sending too, so a cancel during the wait between two polls stops the next
  // request from going out.
  if (cancelled()) co_return fail(std::string(kCancelledByUser));
  auto sent = co_await await_request_or_cancel(std::move(request), cancelled);
  if (!sent) {
    if (sent.error().cancelled) co_return fail(std::string(kCancelledByUser));
    co_return fail(std::string(step.send_failed) + sent.error().message);
  }
  if (!sent->is_success()) {
    // Closes the bracket that status_failed leaves open, so such a text must end in "(".
    co_return fail(fmt::format("{}{})", step.status_failed, sent->status_text()));
  }
  try {
    co_return nlohmann::json::parse(sent->body);
  } catch (const nlohmann::json::exception& error) {
    co_return fail(std::string(step.parse_failed) + error.what());
  }
}

std::string creation_body(const std::string& file_id, const TranscriptionOptions& options,
                          const SonioxRestStyle& style) {
  nlohmann::json body = {{"file_id", file_id}, {"model", kAsyncModel}};
  // With known_hints_only, a code outside the list sends no hint at all; without it, "xx" is sent
  // as "xx".
  const auto hint = style.known_hints_only ? normalize_soniox_language_hint(options.language)
                                           : hint_alias(options.language);
  if (hint) body["language_hints"] = nlohmann::json::array({*hint});
  // Trimming only decides whether there is a vocabulary; the text itself is sent untrimmed.
  if (!unicode::trim(options.vocabulary).empty()) body["context"] = options.vocabulary;
  return body.dump();
}

// Writes a label only when the value changes, and a token without a speaker or language stays
// under the current one. "Hi" from speaker 1 and "Yes" from speaker 2, both "en", give "Speaker
// 1:\n[en] Hi\n\nSpeaker 2:Yes": the language isn't repeated for a new speaker.
std::string labelled_text(const nlohmann::json& tokens) {
  std::string text;
  std::optional<std::string> speaker;
  std::optional<std::string> language;
  for (const nlohmann::json& token : tokens) {
    if (auto value = string_member(token, "speaker"); value && value != speaker) {
      if (speaker) text += "\n\n";
      text += "Speaker " + *value + ":";
      speaker = std::move(value);
    }
    if (auto value = string_member(token, "language"); value && value != language) {
      text += "\n[" + *value + "] ";
      language = std::move(value);
    }
    text += string_member(token, "text").value_or("");
  }
  return text;
}

std::string plain_text(const nlohmann::json& tokens) {
  std::string text;
  for (const nlohmann::json& token : tokens) text += string_member(token, "text").value_or("");
  return text;
}

}  // namespace

std::optional<std::string> normalize_soniox_language_hint(std::string_view language) {
  auto hint = hint_alias(language);
  // The list is consulted after the aliases, so "iw" passes as "he", while "en-US" becomes "en-us"
  // and is dropped.
  if (!hint || std::ranges::find(kHintCodes, *hint) == kHintCodes.end()) return std::nullopt;
  return hint;
}

// The strings and options are taken by value because the coroutine outlives the call expression
// that starts it. The clock is only referenced and must live until the coroutine ends.
boost::asio::awaitable<Result<std::string>> soniox_async_transcribe(
    std::string api_key, std::string audio_path, TranscriptionOptions options,
    runtime::Clock& clock, SonioxRestStyle style) {
  // Opened before any request, so an unreadable file fails without touching the network.
  auto audio = open_audio_upload(audio_path);
  if (!audio) co_return fail("Failed to read audio file: " + audio.error());

  net::HttpRequest upload = soniox_request("POST", "/v1/files", api_key);
  // The service sees this fixed name and type whatever audio_path is called.
  upload.form.emplace().file("file", std::move(*audio), "audio.wav", "audio/wav");
  // An upload may take long, but not stand still.
  upload.timeout.reset();
  upload.low_speed_limit = net::LowSpeedLimit{1024, std::chrono::seconds(30)};
  auto uploaded = co_await exchange(std::move(upload),
                                    Step("Soniox upload failed: ", "Soniox upload error (",
                                         "Failed to parse Soniox upload response: "),
                                    options.cancel_scope);
  if (!uploaded) co_return fail(std::move(uploaded.error()));
  const auto file_id = string_member(*uploaded, "id");
  if (!file_id) co_return fail("Missing file id in Soniox upload response");

  if (style.log_model)
    log::info(kSonioxServiceTarget, "[SONIOX] 使用模型: " + std::string(kAsyncModel));
  net::HttpRequest create = soniox_request("POST", "/v1/transcriptions", api_key);
  create.headers.set("Content-Type", "application/json");
  create.body = creation_body(*file_id, options, style);
  auto created = co_await exchange(std::move(create),
                                   Step("Soniox create transcription failed: ",
                                        "Soniox transcription create error (",
                                        "Failed to parse Soniox create response: "),
                                   options.cancel_scope);
  if (!created) co_return fail(std::move(created.error()));
  const auto job_id = string_member(*created, "id");
  if (!job_id) co_return fail("Missing transcription id in Soniox response");

  bool completed = false;
  for (int poll = 0; poll < style.max_polls && !completed; ++poll) {
    // The first poll goes out at once and a wait comes before each later one. With max_polls = 3
    // there are two waits, and none after the last answer. The limit counts polls, so slow replies
    // stretch the total time.
    if (poll > 0) co_await clock.sleep_for(kSonioxPollInterval);
    auto status = co_await exchange(soniox_request("GET", "/v1/transcriptions/" + *job_id, api_key),
                                    Step("Soniox status poll failed: ", "Soniox status error (",
                                         "Failed to parse Soniox status response: "),
                                    options.cancel_scope);
    if (!status) co_return fail(std::move(status.error()));
    const auto state = string_member(*status, "status");
    // A missing status compares unequal to both words, so it counts as still running, like any
    // other state, and the loop goes on.
    if (state == "error") {
      co_return fail("Soniox transcription error: " +
                     string_member(*status, "error_message").value_or("Unknown error"));
    }
    completed = state == "completed";
  }
  if (!completed) {
    co_return fail(fmt::format("Soniox transcription timed out after {} polls", style.max_polls));
  }

  auto transcript = co_await exchange(
      soniox_request("GET", "/v1/transcriptions/" + *job_id + "/transcript", api_key),
      Step("Soniox get transcript failed: ", "Soniox transcript fetch error (",
           "Failed to parse Soniox transcript: "),
      options.cancel_scope);
  if (!transcript) co_return fail(std::move(transcript.error()));
  // The object test must come first: indexing a JSON value of another type by name throws, and
  // nothing here would catch it.
  if (!transcript->is_object() || !transcript->contains("tokens") ||
      !(*transcript)["tokens"].is_array()) {
    co_return fail("Soniox transcript missing tokens");
  }
  const nlohmann::json& tokens = (*transcript)["tokens"];
  std::string text = style.labelled_text ? labelled_text(tokens) : plain_text(tokens);
  // When the tokens give only blank text, for instance because the array is empty, the
  // transcript's own "text" member is used. Without that member the blank text is returned as a
  // success, not as a failure.
  if (!unicode::trim(text).empty()) co_return text;
  if (auto fallback = string_member(*transcript, "text")) co_return std::move(*fallback);
  co_return text;
}

}  // namespace murmurpad::providers
