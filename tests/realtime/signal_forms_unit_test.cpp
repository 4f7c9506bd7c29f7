// The silence gate's decisions, the PCM and Base64 forms of the audio, the two language
// mappings and the table of realtime models.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "log/log.hpp"
#include "realtime/audio_encoding.hpp"
#include "realtime/realtime_kind.hpp"
#include "realtime/silence_gate.hpp"

namespace murmurpad::realtime {
namespace {

// With a constant value, the peak and the RMS of the chunk are both equal to the size of that
// value, which lets a test aim at either limit with one number.
sessions::AudioChunk constant_chunk(std::size_t samples, float value, std::uint32_t rate) {
  const std::vector<float> data(samples, value);
  return sessions::new_audio_chunk(data, rate);
}

TEST(SilenceGate, StrictLimitsDuringTheFirstSecondLooseAfter) {
  // 100 ms with peak 0.02 and RMS 0.01: under the strict limits.
  std::vector<float> quiet(1600, 0.0F);
  // One sample in four is 0.02, so the RMS is the square root of 0.0004 / 4, which is 0.01, while
  // the peak stays 0.02.
  for (std::size_t i = 0; i < quiet.size(); i += 4) quiet[i] = 0.02F;
  const sessions::AudioChunk quiet_chunk = sessions::new_audio_chunk(quiet, 16000);
  SilenceGate gate;
  for (int i = 0; i < 9; ++i) gate.feed(quiet_chunk);
  EXPECT_FALSE(gate.is_released());
  EXPECT_EQ(gate.elapsed_ms(), 900U);
  gate.feed(quiet_chunk);  // 1,000 ms now: 0.02 >= 0.009
  EXPECT_TRUE(gate.is_released());
}

TEST(SilenceGate, RmsReleasesAtTheStartAndTheReleaseIsLoggedOnce) {
  log::ScopedCapture capture;
  SilenceGate gate;
  // An empty chunk adds no time and cannot open the gate, whatever its nominal value.
  gate.feed(constant_chunk(0, 1.0F, 16000));
  EXPECT_EQ(gate.elapsed_ms(), 0U);
  // The peak of 0.013 is below the 0.02 that the strict limits held back in the test above, so it
  // is the RMS that opens the gate here.
  gate.feed(constant_chunk(1600, 0.013F, 16000));
  EXPECT_TRUE(gate.is_released());
  gate.feed(constant_chunk(1600, 0.5F, 16000));
  // The gate stops counting once it is released: the second chunk of 100 ms is not added.
  EXPECT_EQ(gate.elapsed_ms(), 100U);
  std::size_t lines = 0;
  for (const log::Record& record : capture.records()) {
    if (record.message.starts_with("[RT SilenceGate]")) {
      ++lines;
      EXPECT_EQ(record.message, "[RT SilenceGate] Released after 100ms (voice detected)");
    }
  }
  EXPECT_EQ(lines, 1U);
}

TEST(SilenceGate, RateZeroAndStraddlingTheSecond) {
  SilenceGate zero_rate;
  // A rate of zero is treated as one sample per second, which avoids a division by zero: two
  // samples count as 2,000 ms. The loose limits apply by then, but 0.001 is below them too.
  zero_rate.feed(constant_chunk(2, 0.001F, 0));
  EXPECT_EQ(zero_rate.elapsed_ms(), 2000U);
  EXPECT_FALSE(zero_rate.is_released());

  SilenceGate straddling;
  // At 1,000 samples per second one sample is one millisecond, so the next chunk begins inside the
  // first second and ends after it. The time at the end of the chunk chooses the limits.
  straddling.feed(constant_chunk(950, 0.0F, 1000));
  straddling.feed(constant_chunk(100, 0.01F, 1000));  // 950 -> 1,050 ms: loose limits
  EXPECT_TRUE(straddling.is_released());
}

TEST(AudioEncoding, Pcm16Vectors) {
  const std::vector<float> samples{0.0F, 1.0F, -1.0F, 0.5F, 1.5F, -1.5F,
                                   std::numeric_limits<float>::quiet_NaN()};
  // Samples are scaled by 32,767 and written low byte first: 1.0 gives FF 7F, -1.0 gives 01 80,
  // and 0.5 gives 16,383.5, rounded to 16,384 (00 40). Values out of range are clamped after
  // scaling, so -1.5 reaches -32,768, and NaN becomes silence.
  EXPECT_EQ(f32_to_pcm16_bytes(samples),
            std::string("\x00\x00\xFF\x7F\x01\x80\x00\x40\xFF\x7F\x00\x80\x00\x00", 14));
  EXPECT_EQ(f32_to_pcm16_bytes({}), "");
  EXPECT_EQ(f32_to_pcm16_base64(std::vector<float>{0.0F}), "AAA=");
  const std::vector<float> silence(640, 0.0F);
  // 640 samples are 1,280 bytes, or 426 groups of three and two bytes left over. That makes 427
  // groups of four characters, 1,708 in all, the last being one "=".
  EXPECT_EQ(f32_to_pcm16_base64(silence), std::string(1707, 'A') + "=");
}

// The two mappings are separate and need not agree: "iw" becomes "he" only as a hint, and "EN-US"
// loses its region only in the normalised form. Hyphen and underscore also matter, as the rows for
// "zh-tw" and "zh_TW" show.
TEST(AudioEncoding, LanguageMappings) {
  struct Case {
    std::string_view setting;
    // No value means that no hint is given, as for an empty setting or "auto".
    std::optional<std::string> hint;
    std::string normalised;
  };
  const Case cases[] = {
      {"", std::nullopt, "auto"},          {" Auto ", std::nullopt, "auto"},
      {" ZH-Hans ", "zh", "zh"},           {" zh-Hant ", "zh", "zh-TW"},
      {"zh-tw", "zh", "zh-tw"},            {"zh_TW", "zh_tw", "zh-TW"},
      {"zh-CN", "zh-cn", "zh-cn"},         {"zh_cn", "zh", "zh"},
      {"iw", "he", "iw"},                  {"EN-US", "en-us", "en"},
      {"ja", "ja", "ja"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(soniox_language_hint(c.setting), c.hint) << c.setting;
    EXPECT_EQ(normalize_realtime_language(c.setting), c.normalised) << c.setting;
  }
}

// Provider and model must match together: "realtime" is a live model for soniox but not for
// mistral or groq. Letter case and spaces around the model name are ignored, and an unknown
// provider gives no kind instead of an error.
TEST(RealtimeKinds, ModelTable) {
  struct Case {
    std::string_view provider;
    std::string_view model;
    std::optional<RealtimeKind> kind;
  };
  const Case cases[] = {
      {"soniox", " Realtime ", RealtimeKind::Soniox},
      {"SONIOX", "realtime", RealtimeKind::Soniox},
      {"soniox", "stt-async", std::nullopt},
      {"qwen", "qwen3-asr-flash-realtime-2025-10-27", RealtimeKind::Qwen},
      {"qwen", "qwen3-asr-flash", std::nullopt},
      {"assemblyai", "universal", RealtimeKind::AssemblyAI},
      {"volcanoengine", "bigmodel-streaming", RealtimeKind::VolcanoEngine},
      {"volcanoengine", "SeedASR-Streaming", RealtimeKind::VolcanoEngine},
      {"elevenlabs", "scribe_v2_realtime", RealtimeKind::ElevenLabs},
      {"elevenlabs", "scribe_v1", std::nullopt},
      {"mistral", "realtime", std::nullopt},
      {"groq", "realtime", std::nullopt},
      {"nobody", "realtime", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(realtime_kind_for_model(c.provider, c.model), c.kind) << c.provider << " " << c.model;
  }
  EXPECT_EQ(realtime_kind_name(RealtimeKind::VolcanoEngine), "VolcanoEngine");
  EXPECT_EQ(realtime_kind_name(RealtimeKind::ElevenLabs), "ElevenLabs");
}

}  // namespace
}  // namespace murmurpad::realtime
