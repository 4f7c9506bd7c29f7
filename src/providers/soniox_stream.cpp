/*
 * Plays a WAV file into Soniox's realtime WebSocket and gathers the text that comes back. The
 * recording is decoded through libsndfile, mixed to one channel, resampled to 16 kHz and cut into
 * timed chunks. The configuration must be the first message and an empty text message the last. A
 * second task reads the replies on the same connection while the audio is still being sent, and is
 * aborted if sending fails or the finish limit passes. Its final tokens are then reduced to either
 * the translation or the whole text.
 */
#include "providers/soniox_stream.hpp"

#include <sndfile.h>

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <cmath>
#include <cstring>

#include "log/log.hpp"
#include "net/http_status.hpp"
#include "net/provider_hosts.hpp"
#include "net/url.hpp"
#include "providers/audio_file.hpp"
#include "providers/log_targets.hpp"
#include "providers/soniox_client.hpp"
#include "runtime/task.hpp"
#include "runtime/timeout.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kStreamModel = "stt-rt-preview";
// 16,000 samples a second × 0.12 s = 1,920 samples, at 2 bytes each 3,840 bytes. Change this
// together with kChunkInterval, or the audio no longer runs at real speed.
constexpr std::size_t kChunkBytes = 3840;
constexpr std::chrono::milliseconds kChunkInterval{120};

// libsndfile reads the file from memory through these.
struct MemoryFile {
  const std::string* bytes;
  sf_count_t offset = 0;
};

sf_count_t memory_length(void* user) {
  return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes->size());
}
sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const auto size = static_cast<sf_count_t>(file->bytes->size());
  // Any whence other than SEEK_SET and SEEK_CUR counts from the end. In a 100-byte file, -10 from
  // the end gives 90, and a target of 150 is held at 100.
  sf_count_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? file->offset + offset
                                                                         : size + offset;
  file->offset = std::clamp<sf_count_t>(target, 0, size);
  return file->offset;
}
sf_count_t memory_read(void* out, sf_count_t count, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const auto size = static_cast<sf_count_t>(file->bytes->size());
  // Gives a short count near the end and 0 at it: with 100 bytes, offset 90 and a request for 20,
  // it copies 10.
  const sf_count_t n = std::min(count, size - file->offset);
  std::memcpy(out, file->bytes->data() + file->offset, static_cast<std::size_t>(n));
  file->offset += n;
  return n;
}
// Fills the write slot of the callback table; the file is opened for reading only.
sf_count_t memory_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t memory_tell(void* user) { return static_cast<MemoryFile*>(user)->offset; }

// Starts at the highest byte and shifts down: 80 3E 00 00 gives 0x3E80, or 16000. The cast to
// unsigned char keeps a byte such as 0x80 from being sign-extended over the upper bits. The caller
// must make sure that four bytes are there.
std::uint32_t little_u32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// libsndfile refuses a rate of 0 with a general message; name the cause instead.
bool declares_rate_zero(const std::string& bytes) {
  // Anything without a RIFF/WAVE header is not judged here but left for libsndfile to refuse.
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return false;
  }
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = little_u32(bytes, at + 4);
    if (bytes.compare(at, 4, "fmt ") == 0) return at + 12 <= bytes.size() && little_u32(bytes, at + 12) == 0;
    // RIFF pads chunks of odd length to an even one: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size % 2);
  }
  return false;
}

std::string stream_url() {
  return net::to_websocket_url(net::provider_base_url(net::ProviderHost::soniox_realtime)) +
         "/transcribe-websocket";
}

// Both the reader and select_soniox_text rely on this test. Once it holds, token["text"] can be
// read as a string without further checks.
bool non_blank_text(const nlohmann::json& token) {
  if (!token.is_object()) return false;
  const auto text = token.find("text");
  return text != token.end() && text->is_string() &&
         !unicode::trim(text->get_ref<const std::string&>()).empty();
}

asio::awaitable<Result<std::vector<nlohmann::json>>> finish_within_limit(
    runtime::JoinHandle<Result<std::vector<nlohmann::json>>> reader, runtime::Clock* clock) {
  // An empty outer result means that the limit passed, and the reader is then aborted so that it
  // doesn't go on waiting. An inner error is the reader's own failure, which may date from the
  // time the audio was still being sent but is reported only here.
  auto joined = co_await runtime::with_timeout(*clock, kSonioxFinishLimit, reader.join());
  if (!joined) {
    reader.abort();
    co_return fail("Soniox stream did not finish within 30 s");
  }
  if (!*joined) co_return fail("Failed to receive tokens: " + joined->error().text());
  co_return std::move(**joined);
}

}  // namespace

// Steps through the input by rate / 16000 per output sample. At 8,000 Hz the step is 0.5, so {0,
// 100} gives four samples: 0, 50, 100, 100. The last one has no right neighbour and repeats the
// final input sample.
std::vector<std::int16_t> resample_to_16k(std::span<const std::int16_t> samples, std::uint32_t rate) {
  std::vector<std::int16_t> out;
  if (rate == 0 || samples.empty()) return out;
  const double ratio = static_cast<double>(rate) / 16000.0;
  const auto length = static_cast<std::size_t>(static_cast<double>(samples.size()) / ratio);
  out.reserve(length);
  const std::size_t last = samples.size() - 1;
  for (std::size_t i = 0; i < length; ++i) {
    const double position = static_cast<double>(i) * ratio;
    const auto k = static_cast<std::size_t>(std::floor(position));
    // Keeps a position that rounding pushed to the end from reading past the input.
    if (k >= samples.size()) break;
    const std::size_t j = std::min(k + 1, last);
    if (j == k) {
      out.push_back(samples[k]);
      continue;
    }
    // The subtraction is done in int, so a jump from -32768 to 32767 doesn't overflow 16 bits.
    const double value = samples[k] + (samples[j] - samples[k]) * (position - static_cast<double>(k));
    out.push_back(static_cast<std::int16_t>(std::trunc(std::clamp(value, -32768.0, 32767.0))));
  }
  return out;
}

Result<Pcm16Audio> read_pcm16_wav(const std::string& bytes) {
  // Has to run before the open below, which would fail first with the general message.
  if (declares_rate_zero(bytes)) return fail("Failed to parse WAV file: sample rate is 0");
  MemoryFile file{&bytes};
  SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
  // libsndfile expects the format field to be zero when it opens a file for reading.
  SF_INFO info{};
  SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &file);
  // With no handle to ask, a null argument fetches the error of the failed open.
  if (sound == nullptr) return fail(std::string("Failed to parse WAV file: ") + sf_strerror(nullptr));
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  // libsndfile would convert 24-bit or float samples to 16 bits without complaint; this test
  // refuses them instead.
  if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV || subtype != SF_FORMAT_PCM_16) {
    sf_close(sound);
    return fail("Failed to read audio samples: the samples are not 16-bit integers");
  }
  const auto channels = static_cast<std::size_t>(std::max(info.channels, 1));
  std::vector<std::int16_t> interleaved(static_cast<std::size_t>(info.frames) * channels);
  // Counts frames, not single samples, and may return fewer than the header promised. Only the
  // frames really read are used below.
  const sf_count_t read = sf_readf_short(sound, interleaved.data(), info.frames);
  sf_close(sound);
  Pcm16Audio audio;
  audio.rate = static_cast<std::uint32_t>(info.samplerate);
  audio.samples.reserve(static_cast<std::size_t>(read));
  for (sf_count_t frame = 0; frame < read; ++frame) {
    int sum = 0;
    for (std::size_t c = 0; c < channels; ++c) {
      sum += interleaved[static_cast<std::size_t>(frame) * channels + c];
    }
    // The sum is an int, so two samples of 32767 add up to 65534 and average to 32767. The channel
    // count is cast to int because dividing by an unsigned size would turn a negative sum into a
    // huge number. Fractions are cut towards zero.
    audio.samples.push_back(static_cast<std::int16_t>(sum / static_cast<int>(channels)));
  }
  return audio;
}

// The format, rate and channel count given here must match the bytes that soniox_stream_wav_file
// sends.
std::string soniox_stream_config(const std::string& api_key, const TranscriptionOptions& options,
                                 const std::optional<std::string>& target) {
  nlohmann::json config = {
      {"api_key", api_key},    {"audio_format", "pcm_s16le"}, {"enable_endpoint_detection", false},
      {"model", kStreamModel}, {"num_channels", 1},           {"sample_rate", 16000}};
  if (!unicode::trim(options.vocabulary).empty()) config["context"] = options.vocabulary;
  // Unknown codes are left out here, as in the default REST style.
  if (auto hint = normalize_soniox_language_hint(options.language)) {
    config["language_hints"] = nlohmann::json::array({*hint});
  }
  if (target) config["translation"] = {{"target_language", *target}, {"type", "one_way"}};
  return config.dump();
}

asio::awaitable<Result<std::vector<nlohmann::json>>> read_soniox_stream_tokens(
    net::WebSocketConnection connection) {
  std::vector<nlohmann::json> tokens;
  for (;;) {
    auto received = co_await connection.receive();
    if (!received) co_return fail("WebSocket error: " + received.error().message);
    // The end of the stream or a close message counts as a normal end even without "finished", and
    // the tokens gathered so far are returned.
    if (!*received || (*received)->kind == net::WebSocketMessageKind::close) co_return tokens;
    if ((*received)->kind != net::WebSocketMessageKind::text) continue;
    // Parsing without exceptions gives a discarded value for bad JSON; that isn't an object, so
    // the message is skipped and reading goes on.
    const nlohmann::json message = nlohmann::json::parse((*received)->data, nullptr, false);
    if (!message.is_object()) continue;
    if (message.contains("error_code")) {
      const auto text = message.find("error_message");
      // dump() prints the code whether it is a number or a string; a string keeps its quotes.
      co_return fail("Soniox error " + message["error_code"].dump() + ": " +
                     (text != message.end() && text->is_string() ? text->get<std::string>()
                                                                 : std::string("Unknown error")));
    }
    if (const auto list = message.find("tokens"); list != message.end() && list->is_array()) {
      for (const nlohmann::json& token : *list) {
        const auto final = token.find("is_final");
        // Tokens not marked final are dropped, so provisional text never reaches the result.
        if (non_blank_text(token) && final != token.end() && final->is_boolean() &&
            final->get<bool>()) {
          tokens.push_back(token);
        }
      }
    }
    // Looked at after the tokens, so those that arrive in the finishing message are kept.
    if (const auto finished = message.find("finished");
        finished != message.end() && finished->is_boolean() && finished->get<bool>()) {
      co_return tokens;
    }
  }
}

// Original and translated tokens can arrive mixed: "Hallo" without a mark and "Hello" marked
// "translation" give "Hello" alone. A single marked token is enough to leave out all the others.
std::string select_soniox_text(const std::vector<nlohmann::json>& tokens) {
  std::string translated;
  bool any_translated = false;
  for (const nlohmann::json& token : tokens) {
    const auto status = token.find("translation_status");
    if (non_blank_text(token) && status != token.end() && status->is_string() &&
        *status == "translation") {
      translated += token["text"].get<std::string>();
      any_translated = true;
    }
  }
  if (any_translated) return translated;
  // Also logged for a stream without a target language, when no token carries the mark.
  log::warn(kSonioxServiceTarget,
            "No translated tokens found in Soniox response, falling back to all text");
  std::string all;
  for (const nlohmann::json& token : tokens) {
    if (non_blank_text(token)) all += token["text"].get<std::string>();
  }
  return all;
}

asio::awaitable<Result<std::string>> soniox_stream_wav_file(std::string api_key,
                                                            std::string audio_path,
                                                            TranscriptionOptions options,
                                                            std::optional<std::string> target,
                                                            runtime::Clock& clock) {
  // The connection's own limits run in real time; `clock` paces the audio and bounds the finish.
  auto connected = co_await net::WebSocketConnection::connect(stream_url(), net::HttpHeaders());
  if (!connected) {
    // A response here means that the server answered the handshake with an HTTP status instead of
    // switching to WebSocket; otherwise no answer was received and only the client's message is
    // given.
    if (connected.error().response) {
      const std::string text = "Unexpected status from Soniox WebSocket handshake: " +
                               net::status_text(connected.error().response->status);
      log::error(kSonioxServiceTarget, text);
      co_return fail(text);
    }
    co_return fail("Failed to connect to Soniox WebSocket: " + connected.error().message);
  }
  net::WebSocketConnection connection = std::move(*connected);
  log::info(kSonioxServiceTarget, "[SONIOX] 使用模型: " + std::string(kStreamModel));
  if (target) log::info(kSonioxServiceTarget, "[SONIOX] 启用实时翻译目标语言: " + *target);
  // Sent before the file is even read, so an unreadable or unsuitable recording fails only after
  // the connection has been made.
  auto configured = co_await connection.send_text(soniox_stream_config(api_key, options, target));
  if (!configured) co_return fail("Failed to send config to Soniox: " + configured.error().message);

  auto file = read_audio_file(audio_path);
  if (!file) co_return fail("Failed to read audio file: " + file.error());
  auto decoded = read_pcm16_wav(*file);
  if (!decoded) co_return fail(std::move(decoded.error()));
  std::vector<std::int16_t> samples = decoded->rate == 16000
                                          ? std::move(decoded->samples)
                                          : resample_to_16k(decoded->samples, decoded->rate);
  std::string pcm;
  pcm.reserve(samples.size() * 2);
  for (const std::int16_t sample : samples) {
    // Splits each sample low byte first whatever the machine's byte order, as "pcm_s16le" demands:
    // -2 is 0xFFFE and goes out as FE FF.
    const auto bits = static_cast<std::uint16_t>(sample);
    pcm.push_back(static_cast<char>(bits & 0xFF));
    pcm.push_back(static_cast<char>(bits >> 8));
  }

  const auto executor = co_await asio::this_coro::executor;
  // Started before the first chunk, so replies are taken in while the audio is still being paced
  // out.
  auto reader = runtime::spawn(executor, read_soniox_stream_tokens(connection));
  // 8,000 bytes go out as 3,840, 3,840 and 320, with a pause after each, the last one included. An
  // empty recording skips the loop and goes straight to the end signal.
  for (std::size_t offset = 0; offset < pcm.size();) {
    const std::size_t end = std::min(offset + kChunkBytes, pcm.size());
    auto sent = co_await connection.send_binary(pcm.substr(offset, end - offset));
    if (!sent) {
      // Without the abort, the reader would be left waiting on a connection that this coroutine
      // has given up.
      reader.abort();
      co_return fail("Failed to send audio chunk: " + sent.error().message);
    }
    offset = end;
    co_await clock.sleep_for(kChunkInterval);
  }
  // The empty text message tells the service that no more audio follows, so it must come after the
  // last chunk.
  auto ended = co_await connection.send_text("");
  if (!ended) {
    reader.abort();
    co_return fail("Failed to send end-of-audio signal: " + ended.error().message);
  }

  // The finish limit starts here, after the end signal, so the length of the recording doesn't
  // count against it.
  auto tokens = co_await finish_within_limit(std::move(reader), &clock);
  if (!tokens) co_return fail(std::move(tokens.error()));
  (void)co_await connection.close();
  co_return select_soniox_text(*tokens);
}

}  // namespace murmurpad::providers
