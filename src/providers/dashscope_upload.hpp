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

// The delays between upload attempts: 0.5 s doubling up to 30 s, each drawn within ±50 %, for
// at most 900 s from the first attempt.
class UploadBackoff {
 public:
  explicit UploadBackoff(runtime::Clock::SteadyTime start) : start_(start) {}
  // The next delay, or nullopt once the budget is spent. `fraction` is a uniform draw in [0, 1).
  std::optional<std::chrono::nanoseconds> next(runtime::Clock::SteadyTime now, double fraction);

 private:
  runtime::Clock::SteadyTime start_;
  std::chrono::nanoseconds interval_ = std::chrono::milliseconds(500);
};

// Checks and reads the file (at most 10 MiB), gets the policy, uploads with retries, then hands
// over to request_qwen_asr_transcription with the object's "oss://" URL. Keys go only to https
// URLs or to this machine.
boost::asio::awaitable<Result<std::string>> qwen_upload_and_transcribe(
    std::string audio_path, std::string api_key, std::string base_url, std::string model,
    std::string language, std::string vocabulary, runtime::Clock& clock);

}  // namespace murmurpad::providers
