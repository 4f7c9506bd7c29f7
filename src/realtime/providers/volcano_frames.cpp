/*
 * Packs audio into gzip frames for the speech service and unpacks the frames that come back. Audio
 * passes through append_volcano_audio_chunk into a byte buffer; flush_volcano_audio_frames cuts
 * whole frames from it, and send_volcano_audio_frame numbers, compresses and sends each one. The
 * buffer and the sequence counter belong to the caller and are passed by reference, so they must
 * outlive the coroutines. On the way in, parse_volcano_frame checks lengths before it reads fields
 * and returns either a response or a server error.
 */
#include "realtime/providers/volcano_frames.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "log/log.hpp"
#include "realtime/audio_encoding.hpp"
#include "realtime/log_targets.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::realtime {
namespace {

namespace asio = boost::asio;

constexpr int kGzipWindowBits = 15 + 16;
constexpr int kGzipLevel = 6;
constexpr int kGzipHeader = 16;  // added to the window bits: a gzip wrapper instead of zlib's

// The smallest window (and the hash table that goes with it) that spans the whole input: an
// audio frame is 3200 bytes, and setting up zlib's full 32 KiB window and 256 KiB of tables for
// it would cost more than compressing it. Any gzip reader accepts every window size.
std::pair<int, int> deflate_window_for(std::size_t size) {
  // deflate takes 8 window bits only with the zlib wrapper, so 9 is the least that works for gzip.
  // An input of 3200 bytes stops at 12, as 4096 is the first power of two that holds it.
  int bits = 9;
  while (bits < 15 && (std::size_t{1} << bits) < size) ++bits;
  // zlib's hash table has 2^(level + 7) entries, so this gives it one entry per window byte: 12
  // bits give level 5.
  return {bits, std::clamp(bits - 7, 1, 8)};
}
constexpr int kOsUnknown = 255;
constexpr std::uint32_t kVolcanoRate = 16000;

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

// Does no bounds check: the caller makes sure that four bytes exist at this offset. Without the
// unsigned cast a byte such as 0x80 could be negative and set the upper 24 bits.
std::uint32_t get_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

std::string zlib_description(int code, const z_stream& stream) {
  if (stream.msg != nullptr) return stream.msg;
  return zError(code);
}

// Runs deflate or inflate over all of `input` into `out` until the stream ends.
template <class Step>
int pump(z_stream& stream, std::string_view input, std::string& out, Step step, int flush) {
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  std::array<unsigned char, 16384> chunk{};
  int code = Z_OK;
  // A full chunk can mean that more output is waiting, so the loop goes on even with no input
  // left. If nothing was waiting, the extra call returns Z_BUF_ERROR, which only means no
  // progress.
  do {
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    code = step(&stream, flush);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - stream.avail_out);
  } while (code == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0));
  return code;
}

}  // namespace

// The payload must already be gzip data, because the compression nibble is fixed at 1 and nothing
// is compressed here. A normal audio frame starts 11 21 01 00, the last one 11 23 01 00.
std::string build_volcano_frame(std::uint8_t message_type, std::uint8_t flags,
                                std::uint8_t serialization, std::int32_t sequence,
                                std::string_view payload) {
  std::string frame;
  frame.reserve(12 + payload.size());
  frame.push_back(static_cast<char>(0x11));
  frame.push_back(static_cast<char>((message_type << 4) | (flags & 0x0F)));
  frame.push_back(static_cast<char>((serialization << 4) | 0x01));
  frame.push_back('\0');
  put_u32(frame, static_cast<std::uint32_t>(sequence));
  put_u32(frame, static_cast<std::uint32_t>(payload.size()));
  frame.append(payload);
  return frame;
}

Result<std::string> gzip_compress_payload(std::string_view data) {
  z_stream stream{};
  const auto [window_bits, mem_level] = deflate_window_for(data.size());
  int code = deflateInit2(&stream, kGzipLevel, Z_DEFLATED, window_bits + kGzipHeader, mem_level,
                          Z_DEFAULT_STRATEGY);
  if (code != Z_OK) return fail("Failed to gzip-compress payload: " + zlib_description(code, stream));
  gz_header header{};
  header.time = 0;
  header.os = kOsUnknown;
  // Must come after deflateInit2 and before the first deflate call. Without it zlib writes the
  // code of the operating system it was built for, so the bytes would differ between platforms.
  deflateSetHeader(&stream, &header);
  std::string out;
  out.reserve(data.size() / 2 + 32);
  code = pump(stream, data, out, deflate, Z_NO_FLUSH);
  // Z_BUF_ERROR passes because it only says that this step had nothing to do. The Z_FINISH pass
  // below writes out what deflate still holds and the trailer; only Z_STREAM_END shows that the
  // member is complete.
  if (code != Z_OK && code != Z_BUF_ERROR) {
    std::string description = zlib_description(code, stream);
    deflateEnd(&stream);
    return fail("Failed to gzip-compress payload: " + description);
  }
  code = pump(stream, std::string_view(), out, deflate, Z_FINISH);
  std::string description = zlib_description(code, stream);
  deflateEnd(&stream);
  if (code != Z_STREAM_END) return fail("Failed to finalize gzip compression: " + description);
  return out;
}

Result<std::string> gzip_decompress_payload(std::string_view data) {
  const std::string prefix = "Failed to gzip-decompress server payload: ";
  z_stream stream{};
  int code = inflateInit2(&stream, kGzipWindowBits);
  if (code != Z_OK) return fail(prefix + zlib_description(code, stream));
  std::string out;
  code = pump(stream, data, out, inflate, Z_NO_FLUSH);
  // Input that runs out before the trailer, empty input included, leaves Z_OK or Z_BUF_ERROR, so
  // this case gets its own text.
  std::string description = code == Z_BUF_ERROR || code == Z_OK
                                ? std::string("unexpected end of gzip stream")
                                : zlib_description(code, stream);
  inflateEnd(&stream);
  if (code != Z_STREAM_END) return fail(prefix + description);
  return out;
}

Result<VolcanoServerFrame> parse_volcano_frame(std::string_view frame) {
  const std::size_t n = frame.size();
  if (n <= 7) return fail("Volcengine realtime frame too short");
  // The low nibble counts 4-byte words: 0x11 gives a 4-byte header, and the largest value, 15,
  // gives 60 bytes.
  const std::size_t header = (static_cast<unsigned char>(frame[0]) & 0x0F) * 4U;
  if (header == 0 || n < header) return fail("Volcengine realtime frame header truncated");
  const auto type = static_cast<std::uint8_t>(static_cast<unsigned char>(frame[1]) >> 4);
  const auto flags = static_cast<std::uint8_t>(static_cast<unsigned char>(frame[1]) & 0x0F);
  const bool gzip = (static_cast<unsigned char>(frame[2]) & 0x0F) == 1;
  auto body_of = [&](std::string_view bytes) -> Result<std::string> {
    if (!gzip) return std::string(bytes);
    return gzip_decompress_payload(bytes);
  };
  if (type == kVolcanoFullServerResponse) {
    std::size_t at = header;
    if ((flags & 0x1) != 0) {
      at += 4;
      if (n < at) return fail("Volcengine realtime response missing sequence field");
    }
    if (n < at + 4) return fail("Volcengine realtime response missing payload size");
    // Held in 64 bits so that adding a size near 2^32 cannot wrap past the length check. In a
    // frame that starts 11 93, the sequence is at offset 4, the size at 8 and the payload at 12.
    const std::uint64_t size = get_u32(frame, at);
    if (n < at + 4 + size) return fail("Volcengine realtime response truncated payload");
    Result<std::string> payload = body_of(frame.substr(at + 4, size));
    if (!payload) return fail(std::move(payload.error()));
    return VolcanoServerResponse{flags, std::move(*payload)};
  }
  if (type == kVolcanoServerError) {
    // No sequence field is expected here, whatever the flags say: the code follows the header
    // directly, then the size.
    if (n < header + 8) return fail("Volcengine realtime error frame truncated");
    const std::uint32_t code = get_u32(frame, header);
    const std::uint64_t size = get_u32(frame, header + 4);
    if (n < header + 8 + size) return fail("Volcengine realtime error payload truncated");
    Result<std::string> message = body_of(frame.substr(header + 8, size));
    if (!message) return fail(std::move(message.error()));
    return VolcanoServerErrorFrame{code, unicode::from_utf8_lossy(*message)};
  }
  return fail("Unsupported Volcengine realtime message type: " + std::to_string(type));
}

asio::awaitable<Result<>> send_volcano_audio_frame(net::WebSocketConnection connection,
                                                   std::string pcm, std::int32_t& sequence,
                                                   bool is_last) {
  const std::int32_t number = sequence >= 2 ? sequence : 1;
  const std::uint8_t flags = is_last ? kVolcanoFlagFinalPacket : kVolcanoFlagSequence;
  const std::int32_t written = is_last ? -number : number;
  if (is_last) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", flags);
    log::info(kVolcanoTarget, "[VOLCENG RT] Sending FINAL audio frame: flag=0x" + std::string(hex) +
                                  ", sequence=" + std::to_string(written) +
                                  ", payload_len=" + std::to_string(pcm.size()));
  }
  Result<std::string> compressed = gzip_compress_payload(pcm);
  if (!compressed) co_return fail(std::move(compressed.error()));
  auto sent = co_await connection.send_binary(
      build_volcano_frame(kVolcanoAudioOnlyRequest, flags, kVolcanoSerializationNone, written,
                          *compressed));
  if (!sent) {
    co_return fail("Failed to send Volcengine realtime audio chunk: " + sent.error().message);
  }
  // Reached only after a successful send, so a failure leaves the counter as it was. With the
  // counter at 5, a normal frame carries 5 and leaves 6; a last frame carries -5 and leaves 5.
  if (!is_last) ++sequence;
  co_return Result<>();
}

void append_volcano_audio_chunk(const sessions::AudioChunk& chunk, std::string& pending) {
  const sessions::AudioChunk resampled = sessions::resample_audio_chunk(chunk, kVolcanoRate);
  pending += f32_to_pcm16_bytes(resampled.samples.view());
}

asio::awaitable<Result<>> flush_volcano_audio_frames(net::WebSocketConnection connection,
                                                     std::string& pending,
                                                     std::int32_t& sequence) {
  std::size_t taken = 0;
  Result<> outcome;
  // taken is an offset from the front of pending, so nothing else may remove bytes there while a
  // send is suspended. With 7000 bytes, two frames go out and 600 bytes stay; if the first send
  // fails, 3200 bytes are dropped and 3800 stay.
  while (pending.size() - taken >= kVolcanoFrameBytes) {
    std::string frame = pending.substr(taken, kVolcanoFrameBytes);
    // A frame that fails to go out is lost with the send.
    taken += kVolcanoFrameBytes;
    outcome = co_await send_volcano_audio_frame(connection, std::move(frame), sequence, false);
    if (!outcome) break;
  }
  pending.erase(0, taken);
  co_return outcome;
}

}  // namespace murmurpad::realtime
