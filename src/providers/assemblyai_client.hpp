// The AssemblyAI batch client: upload the recording, create a transcript job for it, and poll
// the job every 3 seconds (at most 100 times) until it is completed or failed.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "net/http_request.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace murmurpad::providers {

// The job record that the creation request and every poll answer.
struct AssemblyAITranscriptResponse {
  std::string id;
  std::string status;
  std::optional<std::string> text;
  std::optional<std::string> error;
};

// A request to the AssemblyAI API host with the key, unchanged, in "authorization".
net::HttpRequest assemblyai_request(std::string method, std::string_view path,
                                    const std::string& api_key);

// Reads an upload reply's `upload_url`, and the job record; the strict reader's message on a
// fault.
Result<std::string> parse_assemblyai_upload_url(std::string_view body);
Result<AssemblyAITranscriptResponse> parse_assemblyai_transcript(std::string_view body);

// The transcript exactly as the service sent it, or an error text. The key goes unchanged into
// the "authorization" header; the speech model is sent as given (callers turn "universal" into
// "best"). Logs every step under "[ASSEMBLYAI]", the transcript only by its length.
boost::asio::awaitable<Result<std::string>> assemblyai_upload_and_poll(std::string audio_path,
                                                                       std::string api_key,
                                                                       std::string speech_model,
                                                                       runtime::Clock& clock);

}  // namespace murmurpad::providers
