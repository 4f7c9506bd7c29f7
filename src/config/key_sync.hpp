// Sharing one API key between a speech-to-text provider and the active AI polishing provider
// when both are served from the same host (Groq and DashScope offer transcription and chat under
// one key). A key crosses over only when the receiving side has none yet and a test request with
// it succeeded; the routines only log, and never change the answer of the command that ran them.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

namespace murmurpad::config {

// The lower-case host of the active polishing provider's endpoint, or nullopt.
std::optional<std::string> active_ai_polishing_endpoint_host();

// After a transcription key ("groq" or "qwen") was saved: gives it to the active polishing
// provider when its endpoint is on the provider's transcription host and has no key.
boost::asio::awaitable<void> sync_key_to_ai_polishing_provider(std::string provider,
                                                               std::string key);

// After a polishing key was saved or tested: gives it to the Groq and Qwen transcription
// providers whose host matches the active polishing endpoint and which have no key yet.
boost::asio::awaitable<void> sync_ai_polishing_key_to_transcription(std::string key);

}  // namespace murmurpad::config
