/*
 * Transcribes a recording over Volcano Engine's HTTP interface by submitting a task and then
 * polling for its text. One attempt builds the JSON body, checks that the speech host resolves,
 * submits with fallbacks for a denied resource or a missing path, and queries until there is a
 * transcript, a final failure or no polls left. The same request id and the resource id that was
 * last used go through all these steps. The retry wrapper at the end runs whole attempts, each of
 * which reads the audio again and gets a new request id.
 */
#include "providers/volcano_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>

#include "audio/recorded_audio.hpp"
#include "log/log.hpp"
#include "net/http_error.hpp"
#include "net/http_status.hpp"
#include "net/provider_hosts.hpp"
#include "net/url.hpp"
#include "os/env.hpp"
#include "providers/audio_file.hpp"
#include "providers/cancellable_request.hpp"
#include "providers/log_targets.hpp"
#include "providers/log_text.hpp"
#include "providers/retry.hpp"
#include "providers/service_hooks.hpp"
#include "providers/volcano_errors.hpp"
#include "providers/volcano_host_check.hpp"
#include "providers/volcano_request_body.hpp"
#include "runtime/panic.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

namespace {

using std::chrono::milliseconds;

// The waits of one attempt add up to at most 20 x 0.5 s + 20 x 3 s = 70 s, with the time of the
// query requests on top.
constexpr int kPolls = 40;
constexpr int kFastPolls = 20;
constexpr milliseconds kFastPollWait{500};
constexpr milliseconds kSlowPollWait{3000};
// Compared as text, because the code may come from a header or from a JSON number that was turned
// into decimal.
constexpr std::string_view kAccepted = "20000000";

constexpr const char* kSubmitVariable = "VOLCANO_ENGINE_ENDPOINT_STANDARD";
constexpr const char* kQueryVariable = "VOLCANO_ENGINE_ENDPOINT_STANDARD_QUERY";
constexpr std::string_view kSubmitPath = "/api/v3/auc/bigmodel/submit";
constexpr std::string_view kQueryPath = "/api/v3/auc/bigmodel/query";
constexpr std::string_view kRecognizePaths[] = {
    "/api/v3/auc/recognize", "/api/v3/auc/bigasr/recognize", "/api/v3/auc/bigmodel/recognize"};

std::unexpected<VolcanoFailure> failure(std::string text) {
  return std::unexpected(VolcanoFailure{std::move(text)});
}

std::string speech_host_url(std::string_view path) {
  return net::provider_base_url(net::ProviderHost::volcanoengine) + std::string(path);
}

// Keys and audio travel to this URL, so it must be https unless it stays on this machine.
bool acceptable_endpoint(std::string_view url) {
  const auto parts = net::parse_url(url);
  if (!parts) return false;
  // Plain http passes only for a loopback host, so a local test server can be used.
  return parts->scheme == "https" || (parts->scheme == "http" && net::is_loopback_host(parts->host));
}

// An override replaces the whole URL, path included. A refused one is logged by its variable name,
// without its value, and the default is used instead.
std::string endpoint_from(const char* variable, std::string_view default_path) {
  if (auto value = os::env_utf8(variable)) {
    if (acceptable_endpoint(*value)) return std::move(*value);
    log::warn(kApiTarget, fmt::format("{} is not an https URL (http only for this machine); using "
                                      "the default endpoint",
                                      variable));
  }
  return speech_host_url(default_path);
}

// Only "1" or "true" in any letter case turns this on; unset or any other value leaves it off.
bool force_v1_batch() {
  const auto value = os::env_utf8("VOLCANO_ENGINE_FORCE_V1_BATCH");
  return value && (*value == "1" || unicode::ascii_iequals(*value, "true"));
}

bool visible_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
}

// A header with bytes outside tab and printable ASCII counts as absent, so callers fall back to
// their default text.
std::optional<std::string> plain_header(const net::HttpHeaders& headers, std::string_view name) {
  const auto value = headers.get(name);
  if (!value || !visible_ascii(*value)) return std::nullopt;
  return std::string(*value);
}

bool is_success(int status) { return status >= 200 && status < 300; }

struct HeaderStatus {
  std::optional<std::string> code;
  std::optional<std::string> message;
};

// header.code (a non-negative integer, in decimal) and header.message of a reply body.
HeaderStatus body_header_status(std::string_view body) {
  HeaderStatus status;
  const nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
  // The parse above does not throw; bad JSON gives a discarded value, which is not an object and
  // so ends here with both fields empty.
  if (!value.is_object()) return status;
  const auto header = value.find("header");
  if (header == value.end() || !header->is_object()) return status;
  if (const auto code = header->find("code"); code != header->end()) {
    if (code->is_number_unsigned()) status.code = std::to_string(code->get<std::uint64_t>());
    // Covers integers held in signed form; a negative one leaves the code unset, as does a code
    // given as a string.
    if (code->is_number_integer() && !code->is_number_unsigned() && code->get<std::int64_t>() >= 0) {
      status.code = std::to_string(code->get<std::int64_t>());
    }
  }
  if (const auto message = header->find("message");
      message != header->end() && message->is_string()) {
    status.message = message->get<std::string>();
  }
  return status;
}

// Denial is recognised by status 403 or by the wording of the body, whatever the status, so a
// denial inside a 2xx answer counts too.
bool resource_denied(const VolcanoHttpResponse& response) {
  const std::string& body = response.body;
  return response.status == 403 || body.find("requested resource not granted") != body.npos ||
         (body.find("resourceId") != body.npos && body.find("is not allowed") != body.npos);
}

bool not_found(const VolcanoHttpResponse& response) {
  return response.status == 404 || response.body.find("404 page not found") != std::string::npos;
}

// A 2xx submit answer: the query loop may start, or the service's status text.
VolcanoResult<void> accepted_submit(const VolcanoHttpResponse& response) {
  HeaderStatus status = body_header_status(response.body);
  std::string code = status.code.value_or("unknown");
  // Code and message come from the same place: a body message without a body code is ignored, and
  // the headers are then read for both.
  std::string message = status.code ? status.message.value_or("no message") : "no message";
  if (!status.code) {
    code = plain_header(response.headers, "X-Api-Status-Code").value_or("unknown");
    message = plain_header(response.headers, "X-Api-Message").value_or("no message");
  }
  if (code == kAccepted) return {};
  return failure(volcano_status_error_message(code, message, response.body));
}

std::unexpected<VolcanoFailure> refused_submit(const VolcanoHttpResponse& response) {
  const HeaderStatus status = body_header_status(response.body);
  // The service's own status text is used only when the body has both code and message; otherwise
  // the HTTP status and the raw body are shown.
  if (status.code && status.message) {
    return failure(volcano_status_error_message(*status.code, *status.message, response.body));
  }
  return failure(fmt::format("API request failed with status {}: {}",
                             net::status_text(response.status), response.body));
}

bool blank(std::string_view text) { return unicode::trim(text).empty(); }

// Text that starts with a brace or bracket is taken as transcript JSON and must parse, or the call
// fails; anything else is returned as it is, untrimmed.
VolcanoResult<std::string> finish_transcript(std::string text) {
  const std::string_view start = unicode::trim_start(text);
  if (start.starts_with('{') || start.starts_with('[')) {
    auto parsed = parse_volcano_transcript_json(text);
    if (!parsed) return failure(std::move(parsed.error()));
    return std::move(*parsed);
  }
  return text;
}

std::optional<std::int32_t> next_sequence(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto data = reply.find("data");
  if (data == reply.end() || !data->is_object()) return std::nullopt;
  const auto sequence = data->find("sequence");
  if (sequence == data->end() || !sequence->is_number_integer()) return std::nullopt;
  // A value above INT64_MAX would not survive the signed read below, so it is refused and the
  // caller keeps its current sequence.
  if (sequence->is_number_unsigned() &&
      sequence->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  const auto value = static_cast<std::uint64_t>(sequence->get<std::int64_t>());
  // Adds one in unsigned arithmetic, where overflow is defined, and keeps the low 32 bits: 4 gives
  // 5, and 2147483647 wraps to -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value + 1));
}

bool reports_finished(const nlohmann::json& reply) {
  if (!reply.is_object() || !reply.contains("data")) return false;
  const nlohmann::json& data = reply["data"];
  if (!data.is_object()) return false;
  // is_end decides alone when it is present: with is_end false, a true finished is ignored. A
  // value that is not a boolean counts as not finished.
  const char* decider = data.contains("is_end") ? "is_end" : "finished";
  const auto found = data.find(decider);
  return found != data.end() && found->is_boolean() && found->get<bool>();
}

// A cheap test on the raw text, before any parsing. All four markers must occur, and the empty
// text only matches when written without a space after its colon.
bool fast_silence(std::string_view body) {
  for (std::string_view marker : {R"("audio_info")", R"("duration")", R"("text":"")", R"("result")"}) {
    if (body.find(marker) == std::string_view::npos) return false;
  }
  return true;
}

// What one query told: a transcript, the end of the attempt, or the text to remember.
struct PollOutcome {
  // When set, this ends the attempt at once, with either a transcript or a failure; the other two
  // fields are then not read.
  std::optional<VolcanoResult<std::string>> done{};
  std::string last_error{};
  bool stop = false;
};

PollOutcome read_query_reply(const VolcanoHttpResponse& response, std::int32_t* sequence) {
  const std::string& body = response.body;
  // An HTTP error is only remembered, so polling goes on and a passing server fault does not lose
  // the task.
  if (!is_success(response.status)) {
    return {std::nullopt,
            fmt::format("Query failed (HTTP {}): {}", net::status_text(response.status), body)};
  }
  if (fast_silence(body)) {
    log_api("🔇 [VOLCANO ENGINE] Detected silence (fast-path), stopping polling");
    return {failure(std::string(kVolcanoSilenceText))};
  }
  // A missing status header is accepted; only a code that is present and different makes this a
  // failed poll, and polling still continues.
  if (const auto code = plain_header(response.headers, "X-Api-Status-Code");
      code && *code != kAccepted) {
    return {std::nullopt, volcano_status_error_message(*code, "Query error", body)};
  }
  const std::string_view trimmed = unicode::trim(body);
  if (trimmed.empty() || trimmed == "{}") return {std::nullopt, "Empty response: " + body};
  const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
  // The service may answer a finished task with the bare text.
  if (reply.is_discarded()) return {finish_transcript(body)};
  // Taken before the text is looked for, so a reply that brings no text yet still moves the next
  // query's sequence on.
  if (const auto next = next_sequence(reply)) *sequence = *next;
  // Text is looked for before the finished flag, so a reply carrying both gives its transcript.
  if (auto text = extract_volcano_transcript(reply); text && !blank(*text)) {
    return {finish_transcript(std::move(*text))};
  }
  // The flag sets stop, which ends polling early; the caller then fails with this text as the last
  // error.
  if (reports_finished(reply)) return {std::nullopt, "Recognition finished without text", true};
  if (is_volcano_silence_response(reply)) {
    log_api("🔇 [VOLCANO ENGINE] Detected silence response, returning error");
    return {failure(std::string(kVolcanoSilenceText))};
  }
  return {std::nullopt, "No text in query response: " + body};
}

// The body is taken by value because an attempt may send the same one several times: to the submit
// URL, with the other resource and to the recognise paths.
VolcanoHttpRequest make_request(const VolcanoTranscribeInput& input, std::string url,
                                std::string resource_id, std::string request_id, std::string body) {
  VolcanoHttpRequest request;
  request.url = std::move(url);
  request.app_id = input.credentials.app_id;
  request.token = input.credentials.token;
  request.resource_id = std::move(resource_id);
  request.request_id = std::move(request_id);
  request.body = std::move(body);
  request.cancel_scope = input.cancel_scope;
  return request;
}

// A URL writes an IPv6 host in brackets but a resolver wants it bare: "[::1]" becomes "::1".
std::string host_for_resolver(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

VolcanoSubmitTarget resolve_volcano_submit_target() {
  return {endpoint_from(kSubmitVariable, kSubmitPath),
          std::string(force_v1_batch() ? kVolcanoResource1 : kVolcanoResource2)};
}

std::string volcano_query_endpoint() { return endpoint_from(kQueryVariable, kQueryPath); }

std::vector<std::string> volcano_recognize_endpoints(const std::string& submit_url) {
  std::vector<std::string> urls;
  for (std::string_view path : kRecognizePaths) {
    std::string url = speech_host_url(path);
    // The submit URL has already been tried, so it is left out, which matters when an override
    // points at one of these paths.
    if (url != submit_url) urls.push_back(std::move(url));
  }
  return urls;
}

const net::HttpClient& volcano_http_client() {
  // Built on the first call and shared by all later requests, so the limits of 10 s to connect and
  // 60 s in total hold for each of them.
  static const net::HttpClient client = [] {
    net::HttpClientOptions options;
    options.connect_timeout = std::chrono::seconds(10);
    options.total_timeout = std::chrono::seconds(60);
    auto built = net::HttpClient::create(options);
    if (!built) panic("Failed to build Volcano Engine HTTP client");
    return std::move(*built);
  }();
  return client;
}

boost::asio::awaitable<VolcanoResult<VolcanoHttpResponse>> send_volcano_request(
    VolcanoHttpRequest request) {
  net::HttpRequest http("POST", std::move(request.url));
  http.headers.add("Content-Type", "application/json");
  http.headers.add("X-Api-App-Key", std::move(request.app_id));
  http.headers.add("X-Api-Access-Key", std::move(request.token));
  http.headers.add("X-Api-Resource-Id", std::move(request.resource_id));
  http.headers.add("X-Api-Request-Id", std::move(request.request_id));
  // Only queries set a sequence; submits go out without this header.
  if (request.sequence) http.headers.add("X-Api-Sequence", std::to_string(*request.sequence));
  http.body = std::move(request.body);
  // The scope is copied into the callback, which therefore does not depend on the request object
  // while the send is awaited.
  const core::CancelScope scope = request.cancel_scope;
  auto cancelled = [scope] { return core::pipeline_cancelled(scope); };
  // Checked before sending, so that an operation already cancelled makes no network call.
  // Cancellation has one fixed text, which the poll loop compares to tell it from other failures.
  if (cancelled()) co_return failure(std::string(kCancelledByUser));
  auto sent = co_await await_request_or_cancel(volcano_http_client(), std::move(http), cancelled);
  if (!sent) {
    if (sent.error().cancelled) co_return failure(std::string(kCancelledByUser));
    const net::HttpError& error = sent.error().error;
    // A failure while reading the body gets its own text, as the connection had already been made;
    // other kinds go through the shared description.
    if (error.kind == net::HttpErrorKind::body) {
      co_return failure("Failed to read response: " + error.message + ". Please try again.");
    }
    co_return failure(describe_request_error(error));
  }
  VolcanoHttpResponse response;
  response.status = sent->status;
  response.headers = std::move(sent->headers);
  response.body = std::move(sent->body);
  co_return response;
}

Result<std::string> volcano_submit_body(const VolcanoTranscribeInput& input) {
  // The size is checked first, so a missing or empty file gets its own message before any audio is
  // read into memory.
  const auto size = audio_file_size(input.audio_path);
  if (!size) return fail("无法读取音频文件信息: " + size.error() + "。请检查文件是否存在。");
  if (*size == 0) return fail("音频文件为空，请提供有效的音频文件。");
  auto audio = read_audio_file(input.audio_path);
  if (!audio) return fail("无法读取音频文件: " + audio.error() + "。请检查文件权限。");
  std::string encoded = base64_encode(*audio);
  // Swapping with an empty string frees the raw audio before the body is built. The encoded copy
  // is about a third larger, 4 characters for 3 bytes, so holding both would cost much memory on
  // long recordings.
  std::string().swap(*audio);
  return build_volcano_request_body(input.credentials.app_id, encoded, input.language,
                                    input.vocabulary);
}

boost::asio::awaitable<VolcanoResult<std::string>> volcano_http_transcribe(
    VolcanoTranscribeInput input, runtime::Clock& clock) {
  // attempt counts from 0, so the first retry has attempt 1 and is logged as 2/3.
  if (input.attempt > 0) {
    log_api(fmt::format("🔄 [VOLCANO ENGINE] Retrying... attempt {}/3", input.attempt + 1));
  }
  auto built = volcano_submit_body(input);
  // Problems with the audio file end the attempt before anything is sent.
  if (!built) co_return failure(std::move(built.error()));
  const std::string body = std::move(*built);

  // The speech host's own name is checked, also when the endpoints are overridden.
  if (const auto parts = net::parse_url(speech_host_url(""))) {
    auto resolved = co_await check_host_resolves_cached(host_for_resolver(parts->host));
    if (!resolved) co_return failure(std::move(resolved.error()));
  }
  // One id for the whole attempt: the queries carry the id of the submit, which is how they name
  // its task.
  const std::string request_id = audio::uuid_text(audio::new_uuid_v4());
  const VolcanoSubmitTarget target = resolve_volcano_submit_target();
  std::string resource_id = target.resource_id;
  log_api(fmt::format(
      "🌋 [VOLCANO ENGINE HTTP] Request: model='{}' endpoint='{}' resource_id='{}' app_id='{}' "
      "request_id='{}'",
      input.model, net::url_for_messages(target.url), resource_id, input.credentials.app_id,
      request_id));

  auto submitted =
      co_await send_volcano_request(make_request(input, target.url, resource_id, request_id, body));
  if (!submitted) co_return std::unexpected(std::move(submitted.error()));
  VolcanoHttpResponse answer = std::move(*submitted);

  // Falls back at most once, and only from the 2.0 resource when the caller allows it. With the
  // 1.0 resource forced by the environment, a denial goes straight on to the checks below.
  if (resource_denied(answer) && input.allow_resource_fallback &&
      resource_id == kVolcanoResource2) {
    log::warn(kApiTarget,
              "🌋 [VOLCANO ENGINE HTTP] 2.0 resource denied, retrying with 1.0 batch resource");
    notify_volcano_model_not_activated(false, input.model, "2.0");
    // Changing the variable, not just this request, makes the recognise paths and all queries use
    // the resource that was submitted.
    resource_id = std::string(kVolcanoResource1);
    auto again = co_await send_volcano_request(
        make_request(input, target.url, resource_id, request_id, body));
    if (!again) co_return std::unexpected(std::move(again.error()));
    answer = std::move(*again);
  }

  // Other paths are tried only when the endpoint itself was not found; a different refusal would
  // not change with the path.
  if (!is_success(answer.status) && not_found(answer)) {
    for (std::string& url : volcano_recognize_endpoints(target.url)) {
      auto tried = co_await send_volcano_request(
          make_request(input, std::move(url), resource_id, request_id, body));
      // A request that got no answer leaves the earlier one in place, so the failure reported
      // below still rests on a real reply.
      if (!tried) continue;
      answer = std::move(*tried);
      if (is_success(answer.status)) break;
    }
  }
  if (!is_success(answer.status)) co_return refused_submit(answer);
  // A 2xx status alone is not enough: the service's own code must also be the accepted one before
  // polling starts.
  if (auto accepted = accepted_submit(answer); !accepted) {
    co_return std::unexpected(std::move(accepted.error()));
  }

  const std::string query_url = volcano_query_endpoint();
  std::int32_t sequence = 0;
  std::string last_error;
  for (int poll = 1; poll <= kPolls; ++poll) {
    // The wait comes before the query, so the task has half a second before it is first asked for.
    // Polls 1 to 20 wait 500 ms, and 21 to 40 wait 3 s.
    co_await clock.sleep_for(poll <= kFastPolls ? kFastPollWait : kSlowPollWait);
    VolcanoHttpRequest query = make_request(input, query_url, resource_id, request_id, "{}");
    query.sequence = sequence;
    auto replied = co_await send_volcano_request(std::move(query));
    if (!replied) {
      // Cancellation ends the attempt at once; any other send failure uses up a poll and is kept
      // as the last error.
      if (replied.error().text == kCancelledByUser) co_return std::unexpected(std::move(replied.error()));
      last_error = std::move(replied.error().text);
      continue;
    }
    PollOutcome outcome = read_query_reply(*replied, &sequence);
    if (outcome.done) co_return std::move(*outcome.done);
    last_error = std::move(outcome.last_error);
    if (outcome.stop) break;
  }
  // Reached when the polls run out or when the service reports an end without text; the last
  // remembered error says which.
  co_return failure("Standard query timed out: " + last_error);
}

namespace {

using AttemptOperation =
    std::function<boost::asio::awaitable<VolcanoResult<std::string>>(std::uint32_t)>;

// Built outside the coroutine below: g++ 12 mishandles lambda captures written inside one.
AttemptOperation attempt_operation(VolcanoTranscribeInput input, runtime::Clock* clock) {
  return [input = std::move(input), clock](std::uint32_t attempt) {
    // Each attempt works on its own copy, because the call takes its input by value and a later
    // attempt needs the original intact. The clock is held by pointer and must outlive the
    // operation.
    VolcanoTranscribeInput fresh = input;
    fresh.attempt = attempt;
    return volcano_http_transcribe(std::move(fresh), *clock);
  };
}

bool retryable(const VolcanoFailure& failed) {
  return is_retryable_error_message(failed.text);
}

std::string failure_text(const VolcanoFailure& failed) { return failed.text; }

}  // namespace

boost::asio::awaitable<Result<std::string>> volcano_transcribe_with_retry(
    VolcanoTranscribeInput input, runtime::Clock& clock) {
  AttemptOperation operation = attempt_operation(std::move(input), &clock);
  // The retry helper gets the policy, the test for errors worth repeating and the operation.
  // Failures stay typed until it is done and become a plain error text only on the way out.
  auto outcome = co_await retry_with_backoff<std::string, VolcanoFailure>(
      volcano_retry_policy(), retryable, failure_text, std::move(operation), clock);
  if (!outcome) co_return fail(std::move(outcome.error().text));
  co_return std::move(*outcome);
}

}  // namespace murmurpad::providers
