// Volcano Engine batch recognition over HTTPS: a submit request carries the whole recording
// (Base64 inside JSON) under a request id of our choosing, then queries ask for the result of
// that id, twice a second at first and every three seconds later, until text, silence, or the
// 40th poll. One call is one attempt; volcano_transcribe_with_retry runs up to three.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/pipeline_cancel.hpp"
#include "core/volcano_credentials.hpp"
#include "net/http_client.hpp"
#include "net/http_headers.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace murmurpad::providers {

inline constexpr std::string_view kVolcanoResource2 = "volc.seedasr.auc";
inline constexpr std::string_view kVolcanoResource1 = "volc.bigasr.auc";
inline constexpr std::string_view kVolcanoSilenceText =
    "Normal silence audio - no valid speech detected";

// Not an aggregate: see TranscriptionOptions.
struct VolcanoTranscribeInput {
  VolcanoTranscribeInput() = default;
  VolcanoTranscribeInput(std::string with_audio_path, core::VolcanoEngineCredentials with_credentials,
                         std::string with_model, std::string with_language,
                         std::string with_vocabulary, bool with_resource_fallback)
      : audio_path(std::move(with_audio_path)),
        credentials(std::move(with_credentials)),
        model(std::move(with_model)),
        language(std::move(with_language)),
        vocabulary(std::move(with_vocabulary)),
        allow_resource_fallback(with_resource_fallback) {}

  std::string audio_path{};
  // Used as held, not trimmed. Holds a secret: never log the token.
  core::VolcanoEngineCredentials credentials{};
  // Only named in the request line and the not-activated notice; the request says "bigmodel".
  std::string model{};
  std::string language{};
  std::string vocabulary{};
  // 0-based index of this attempt.
  std::uint32_t attempt = 0;
  // Whether a denied 2.0 resource may be replaced once by the 1.0 resource.
  bool allow_resource_fallback = true;
  // The dictation (or the sessionless work) whose cancel ends the requests.
  core::CancelScope cancel_scope{};
};

// Why an attempt failed.
struct VolcanoFailure {
  std::string text{};
};

template <class T>
using VolcanoResult = std::expected<T, VolcanoFailure>;

struct VolcanoHttpRequest {
  VolcanoHttpRequest() = default;
  std::optional<std::int32_t> sequence{};  // queries only
  std::string url{};
  std::string app_id{};
  std::string token{};
  std::string resource_id{};
  std::string request_id{};
  std::string body{};
  core::CancelScope cancel_scope{};
};

struct VolcanoHttpResponse {
  int status = 0;
  net::HttpHeaders headers{};
  std::string body{};
};

struct VolcanoSubmitTarget {
  std::string url;
  std::string resource_id;
};

// The submit URL (VOLCANO_ENGINE_ENDPOINT_STANDARD, else the speech host's
// /api/v3/auc/bigmodel/submit) and the resource: 1.0 when VOLCANO_ENGINE_FORCE_V1_BATCH is "1" or
// "true" in any case, else 2.0. An override must be https, or http to this machine; any other
// value is refused with a warning naming the variable, and the default is used.
VolcanoSubmitTarget resolve_volcano_submit_target();
// VOLCANO_ENGINE_ENDPOINT_STANDARD_QUERY under the same rule, else /api/v3/auc/bigmodel/query.
std::string volcano_query_endpoint();
// The three recognize endpoints tried after a 404, without the submit URL in use.
std::vector<std::string> volcano_recognize_endpoints(const std::string& submit_url);

// The one client of Volcano Engine requests: 10 s to connect, 60 s for a whole exchange.
const net::HttpClient& volcano_http_client();

// One POST with the headers in the service's order. A failed exchange gives its
// describe_request_error text; a cancel by the user "Operation cancelled by user".
boost::asio::awaitable<VolcanoResult<VolcanoHttpResponse>> send_volcano_request(
    VolcanoHttpRequest request);

// Reads the recording and builds the submit body, holding the file, its Base64 form and the
// body at most two at a time. The file texts of an attempt ("无法读取音频文件信息: ...").
Result<std::string> volcano_submit_body(const VolcanoTranscribeInput& input);

// One attempt; waits between polls run on `clock`.
boost::asio::awaitable<VolcanoResult<std::string>> volcano_http_transcribe(
    VolcanoTranscribeInput input, runtime::Clock& clock);

// Up to three attempts, at once one after the other, while the failure's text passes
// is_retryable_error_message. The last attempt's text, unchanged.
boost::asio::awaitable<Result<std::string>> volcano_transcribe_with_retry(
    VolcanoTranscribeInput input, runtime::Clock& clock);

}  // namespace murmurpad::providers
