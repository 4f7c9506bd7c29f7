// Soniox file transcription over its realtime WebSocket: the recording is played into the
// stream at the speed of real time (120 ms of 16 kHz mono PCM every 120 ms), optionally with
// one-way translation into a target language, and the final tokens make the text.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/websocket_client.hpp"
#include "providers/transcription_types.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace murmurpad::providers {

// How long the reader may wait for the service's last message after the end of the audio.
inline constexpr std::chrono::seconds kSonioxFinishLimit{30};

// Linear interpolation from `rate` to 16,000 Hz, in double precision, clamped and truncated.
std::vector<std::int16_t> resample_to_16k(std::span<const std::int16_t> samples, std::uint32_t rate);

struct Pcm16Audio {
  std::vector<std::int16_t> samples;  // one channel
  std::uint32_t rate = 0;
};

// A 16-bit PCM WAV file in memory; several channels are averaged frame by frame into one.
// Failures: "Failed to parse WAV file: <cause>" (also "sample rate is 0") and
// "Failed to read audio samples: <cause>" for other sample formats.
Result<Pcm16Audio> read_pcm16_wav(const std::string& bytes);

// The compact configuration message (it holds the key: never log it).
std::string soniox_stream_config(const std::string& api_key, const TranscriptionOptions& options,
                                 const std::optional<std::string>& target);

// The final, non-blank tokens until the service says it finished or the stream ends; the
// service's error as "Soniox error <code>: <message>".
boost::asio::awaitable<Result<std::vector<nlohmann::json>>> read_soniox_stream_tokens(
    net::WebSocketConnection connection);

// The translated tokens' texts when any token is marked "translation", else all final texts.
std::string select_soniox_text(const std::vector<nlohmann::json>& tokens);

// The pacing and the 30 s finish limit run on `clock`; connecting and closing are bounded by the
// WebSocket client (30 s and 5 s).
boost::asio::awaitable<Result<std::string>> soniox_stream_wav_file(
    std::string api_key, std::string audio_path, TranscriptionOptions options,
    std::optional<std::string> target, runtime::Clock& clock);

}  // namespace murmurpad::providers
