// The Volcano Engine streaming protocol's binary frames: a 4-byte header (version, header size,
// message type, flags, serialization, compression), big-endian fields and a gzip payload. Audio
// goes out as 3200-byte frames (100 ms of 16 kHz PCM16) with rising sequence numbers; the last
// frame carries the negated number and the final-packet flag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "net/websocket_client.hpp"
#include "runtime/result.hpp"
#include "sessions/session_events.hpp"

namespace murmurpad::realtime {

inline constexpr std::uint8_t kVolcanoFullClientRequest = 1;
inline constexpr std::uint8_t kVolcanoAudioOnlyRequest = 2;
inline constexpr std::uint8_t kVolcanoFullServerResponse = 9;
inline constexpr std::uint8_t kVolcanoServerError = 15;
inline constexpr std::uint8_t kVolcanoFlagSequence = 0x1;
inline constexpr std::uint8_t kVolcanoFlagFinalPacket = 0x3;
inline constexpr std::uint8_t kVolcanoSerializationNone = 0;
inline constexpr std::uint8_t kVolcanoSerializationJson = 1;
inline constexpr std::size_t kVolcanoFrameBytes = 3200;

struct VolcanoServerResponse {
  std::uint8_t flags = 0;
  std::string payload;  // decompressed
};

struct VolcanoServerErrorFrame {
  std::uint32_t code = 0;
  std::string message;  // decompressed, invalid UTF-8 replaced
};

using VolcanoServerFrame = std::variant<VolcanoServerResponse, VolcanoServerErrorFrame>;

// Header 0x11, the type and flags, the serialization with gzip, the sequence, the payload size.
std::string build_volcano_frame(std::uint8_t message_type, std::uint8_t flags,
                                std::uint8_t serialization, std::int32_t sequence,
                                std::string_view payload);

// One gzip member (level 6, header 1F 8B 08 00 00 00 00 00 00 FF).
Result<std::string> gzip_compress_payload(std::string_view data);
Result<std::string> gzip_decompress_payload(std::string_view data);

Result<VolcanoServerFrame> parse_volcano_frame(std::string_view frame);

// Sends one audio frame: sequence max(counter, 1), or its negation with the final-packet flag for
// the last frame. The counter rises after every frame but the last.
boost::asio::awaitable<Result<>> send_volcano_audio_frame(net::WebSocketConnection connection,
                                                          std::string pcm, std::int32_t& sequence,
                                                          bool is_last);

// Resamples the chunk to 16 kHz and appends its PCM16 bytes.
void append_volcano_audio_chunk(const sessions::AudioChunk& chunk, std::string& pending);

// Sends every whole 3200-byte frame of `pending`, keeping the rest.
boost::asio::awaitable<Result<>> flush_volcano_audio_frames(net::WebSocketConnection connection,
                                                            std::string& pending,
                                                            std::int32_t& sequence);

}  // namespace murmurpad::realtime
