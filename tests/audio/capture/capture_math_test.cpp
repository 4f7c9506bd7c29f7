// The arithmetic of capture and recording end: down-mix, level and waveform picks, resampling,
// 16-bit conversion and the WAV header, level statistics and the silence verdict.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "audio/capture_callback.hpp"
#include "audio/recorded_audio.hpp"
#include "audio/resample.hpp"
#include "audio/wav_writer.hpp"

namespace murmurpad::audio {
namespace {

// The level is taken over the interleaved samples, not the mono means: (0.25 + 0.25 + 1 + 1) / 4 =
// 0.625, whose root is 0.7905694. The means 0 and 1 would give about 0.707.
TEST(Downmix, StereoBufferGivesMeansAndItsLevel) {
  const std::vector<float> buffer{0.5f, -0.5f, 1.0f, 1.0f};
  std::vector<float> mono;
  Waveform waveform;
  downmix(buffer, 2, mono, &waveform);
  EXPECT_EQ(mono, (std::vector<float>{0.0f, 1.0f}));
  EXPECT_FLOAT_EQ(buffer_level(buffer), 0.7905694f);
  ASSERT_EQ(waveform.count, 2u);
  EXPECT_EQ(waveform.points[0], 0.0f);
  EXPECT_EQ(waveform.points[1], 1.0f);
}

TEST(Downmix, ShortLastGroupAndFullScaleLevel) {
  std::vector<float> mono;
  // Three samples in two channels leave a last group of one, which is divided by its own size:
  // 0.25 / 1, not 0.25 / 2. A null waveform skips the picks.
  downmix(std::vector<float>{1.0f, 0.0f, 0.25f}, 2, mono, nullptr);
  EXPECT_EQ(mono, (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(buffer_level(std::vector<float>(64, 1.0f)), 1.0f);
  // The root mean square is 3 here, so the level is capped at 1; the empty buffer below must give
  // 0, not the NaN of 0 / 0.
  EXPECT_EQ(buffer_level(std::vector<float>(64, -3.0f)), 1.0f);
  EXPECT_EQ(buffer_level({}), 0.0f);
}

std::vector<std::size_t> picked_indices(std::size_t frames) {
  // Mono value i is i itself, so the waveform names the indices it picked.
  std::vector<float> buffer(frames);
  // Dividing by a power of two is exact for these indices, so multiplying by 1024 gives them back.
  for (std::size_t i = 0; i < frames; ++i) buffer[i] = static_cast<float>(i) / 1024.0f;
  std::vector<float> mono;
  Waveform waveform;
  downmix(buffer, 1, mono, &waveform);
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < waveform.count; ++i) {
    indices.push_back(static_cast<std::size_t>(std::lround(waveform.points[i] * 1024.0f)));
  }
  return indices;
}

TEST(Downmix, WaveformPicksEvenlySpacedPoints) {
  const std::vector<std::size_t> of512 = picked_indices(512);
  ASSERT_EQ(of512.size(), 96u);
  // Point i is index i * 512 / 96 rounded up: 5.33 gives 6, 10.67 gives 11, 16 stays, and the
  // last, 95 * 5.33 = 506.67, gives 507.
  EXPECT_EQ(std::vector<std::size_t>(of512.begin(), of512.begin() + 6),
            (std::vector<std::size_t>{0, 6, 11, 16, 22, 27}));
  EXPECT_EQ(of512.back(), 507u);

  const std::vector<std::size_t> of480 = picked_indices(480);
  ASSERT_EQ(of480.size(), 96u);
  for (std::size_t i = 0; i < of480.size(); ++i) EXPECT_EQ(of480[i], 5 * i);

  EXPECT_EQ(picked_indices(48).size(), 48u);
}

TEST(Resample, LinearVectors) {
  // Output i reads input position i / 2, so 0, 0.5, 1 and 1.5; the last lies past the end and
  // holds the final sample.
  EXPECT_EQ(resample_to_16k({0.0f, 1.0f}, 8000), (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f}));
  const std::vector<float> same{0.1f, 0.2f, 0.3f};
  EXPECT_EQ(resample_to_16k(same, 16000), same);
  EXPECT_TRUE(resample_to_16k({}, 48000).empty());
  EXPECT_EQ(resample_to_16k(std::vector<float>(48000, 0.25f), 48000).size(), 16000u);
  // 48 kHz: every third sample.
  EXPECT_EQ(resample_to_16k({0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f}, 48000),
            (std::vector<float>{0.0f, 3.0f}));
}

TEST(WavWriter, SampleConversion) {
  struct Case {
    float in;
    std::int16_t out;
  };
  // Samples are scaled by 32767 and cut toward zero (0.5 gives 16383.5, then 16383). The limits
  // apply after scaling, which is how -1.5 reaches -32768 rather than -32767.
  for (const Case& c : {Case{1.5f, 32767}, Case{-1.5f, -32768}, Case{0.5f, 16383},
                        Case{-0.5f, -16383}, Case{std::nanf(""), 0}, Case{1.0f, 32767},
                        Case{std::numeric_limits<float>::infinity(), 32767},
                        Case{-std::numeric_limits<float>::infinity(), -32768}}) {
    EXPECT_EQ(to_pcm16(c.in), c.out) << c.in;
  }
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Starts at the highest byte, since the value is little-endian; the unsigned cast keeps bytes
  // from 0x80 up from sign-extending. The caller must leave four bytes after the offset.
  for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + k]);
  return value;
}

TEST(WavWriter, CanonicalHeaderAndLittleEndianSamples) {
  const std::string wav = wav_bytes(std::vector<float>{0.5f, -1.5f}, 16000);
  ASSERT_EQ(wav.size(), kWavHeaderSize + 4);
  // The explicit length keeps the embedded zero bytes. "data" needs its own literal, or its d and
  // a would be read as digits of the preceding hex escape. The RIFF size is 36 + 4 = 40 (0x28),
  // the byte rate 16000 * 2 = 32000 (0x7d00).
  const std::string expected_header(
      "RIFF\x28\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00"
      "\x80\x3e\x00\x00\x00\x7d\x00\x00\x02\x00\x10\x00"
      "data\x04\x00\x00\x00",
      44);
  EXPECT_EQ(wav.substr(0, 44), expected_header);
  EXPECT_EQ(wav.substr(44), std::string("\xff\x3f\x00\x80", 4));
}

TEST(EncodeWav, WritesAtMostSixteenKilohertz) {
  struct Case {
    std::uint32_t rate;
    std::size_t samples;
    std::uint32_t header_rate;
    std::size_t written;
  };
  for (const Case& c : {Case{48000, 48000, 16000, 16000}, Case{16000, 16000, 16000, 16000},
                        Case{8000, 8000, 8000, 8000}}) {
    Result<std::string> wav = encode_wav(std::vector<float>(c.samples, 0.1f), c.rate);
    ASSERT_TRUE(wav) << wav.error();
    // Offset 24 holds the sample rate and offset 40 the data length in bytes, two per sample. 8
    // kHz input is not raised to 16 kHz.
    EXPECT_EQ(u32_at(*wav, 24), c.header_rate) << c.rate;
    EXPECT_EQ(u32_at(*wav, 40), c.written * 2) << c.rate;
  }
  EXPECT_EQ(encode_wav({}, 48000).error(), "audio.error.trimmed_empty");
}

TEST(CompletedRecording, BuildsOneSegmentStatingSixteenKilohertz) {
  const Uuid id = new_uuid_v4();
  EXPECT_EQ(id[6] >> 4, 4);
  EXPECT_EQ(id[8] >> 6, 2);
  const auto started = std::chrono::system_clock::now();
  Result<CompletedRecording> audio =
      build_recorded_audio(id, std::vector<float>(8000, 0.2f), 8000, started, 1.7f);
  ASSERT_TRUE(audio) << audio.error();
  ASSERT_EQ(audio->segments.size(), 1u);
  // The segment states 16000 although its WAV header, checked below, keeps the input's 8000.
  EXPECT_EQ(audio->segments[0].sample_rate, 16000u);
  EXPECT_EQ(audio->segments[0].channels, 1);
  EXPECT_EQ(u32_at(audio->segments[0].wav_data, 24), 8000u);
  EXPECT_EQ(audio->total_duration, std::chrono::seconds(1));
  EXPECT_EQ(audio->sample_bytes, 32000u);
  // The 1.7 passed in is capped at full scale.
  EXPECT_EQ(audio->peak_level, 1.0f);
  EXPECT_EQ(audio->started_at, started);
}

TEST(LevelStats, SilenceVerdictLimits) {
  struct Case {
    float value;
    std::size_t count;
    bool silent;
  };
  // At 16 kHz, 14400 samples last 0.9 s, too short for a silent verdict even when all are zero.
  // NaN input is not called silent either.
  for (const Case& c :
       {Case{0.0f, 16000, true}, Case{0.0f, 14400, false}, Case{0.005f, 16000, false},
        Case{0.0009f, 16000, true}, Case{std::nanf(""), 16000, false}}) {
    const LevelStats stats = level_stats(std::vector<float>(c.count, c.value), 16000);
    EXPECT_EQ(is_silent(stats), c.silent) << c.value << " x " << c.count;
  }
  // The peak is by magnitude, so -1 counts as 1. The NaN leaves the peak alone but still counts
  // towards the duration: 3 samples at 3 Hz are 1 s.
  const LevelStats stats = level_stats(std::vector<float>{0.5f, -1.0f, std::nanf("")}, 3);
  EXPECT_EQ(stats.peak, 1.0f);
  EXPECT_EQ(stats.duration, 1.0f);
}

}  // namespace
}  // namespace murmurpad::audio
