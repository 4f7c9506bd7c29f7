// The usage events of finished transcriptions: "transcription_success" and
// "transcription_error" with their parameters in a fixed order.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <string>
#include <string_view>

namespace murmurpad::providers {

// "api_key_error", "network_error", "file_error", "audio_content_error", "server_error",
// "rate_limit_error" or "unknown_error", by keywords of the lower-cased text, groups tested in
// that order.
std::string_view classify_transcription_error(std::string_view error);

// Awaits the send and ignores its outcome.
boost::asio::awaitable<void> report_transcription_success(std::string provider_id,
                                                          std::string model, std::string language,
                                                          std::size_t vocabulary_terms,
                                                          double seconds);
// The error is sent redacted and cut for logs, never as the provider gave it.
boost::asio::awaitable<void> report_transcription_error(std::string provider_id, std::string model,
                                                        std::string error);

}  // namespace murmurpad::providers
