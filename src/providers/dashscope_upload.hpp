// The first step of a Qwen transcription: put the recording into DashScope's temporary object
// storage. The program asks for an upload policy (a signed permission for one object), posts the
// file as a form to the storage host the policy names, and hands the object's "oss://" URL to
// the generation request. The form upload is retried with an exponential backoff.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "providers/retry.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace murmurpad::providers {

inline constexpr std::uintmax_t kQwenMaxAudioBytes = 10 * 1024 * 1024;

// The failure of one form-upload attempt.
struct DashScopeUploadError {
  enum class Kind { Request, Network, Status };
  Kind kind = Kind::Request;
  std::string text;        // the message; for Status the cut response body
  bool retryable = false;  // Network only
  int status = 0;          // Status only

  // Network when flagged, Status for 408 and 5xx.
  bool should_retry() const;
};

// Request and Network: their text; Status: "DashScope audio upload failed (<status>): <text>".
std::string upload_error_display(const DashScopeUploadError& error);

// The message of a policy reply without certificate: its `message`, or
// "Qwen upload policy response missing data".
std::string upload_policy_missing_data_message(const std::optional<std::string>& message);

// "audio/wav" for ".wav" (any letter case), the usual types of other audio files, else
// "application/octet-stream".
std::string media_type_for_path(std::string_view path);

// The upload file name: the path's last component ("recording.wav" when it has none), spaces
// turned into "_".
std::string dashscope_upload_file_name(std::string_view path);

// The form upload's retries: 0.5 s doubling up to 30 s, each wait drawn within ±50 %, as long as
// the next attempt starts within 900 s of the first.
RetryPolicy dashscope_upload_retry_policy();

// Checks and reads the file (at most 10 MiB), gets the policy, uploads with retries, then hands
// over to request_qwen_asr_transcription with the object's "oss://" URL. Keys go only to https
// URLs or to this machine.
boost::asio::awaitable<Result<std::string>> qwen_upload_and_transcribe(
    std::string audio_path, std::string api_key, std::string base_url, std::string model,
    std::string language, std::string vocabulary, runtime::Clock& clock);

}  // namespace murmurpad::providers
