/*
 * Checks provider behaviour that needs no server: the two service tables, the rules for native
 * translation, and the WAV recording used as test audio. The table and translation tests look a
 * service up by provider and question it directly, with run_io giving the outcome of the
 * transcription calls, which here end in an expected error. The WAV test has libsndfile parse the
 * bytes from memory through callbacks.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <vector>

#include "providers/test_wav.hpp"
#include "providers/timed_transcription_service.hpp"
#include "providers/transcription_service.hpp"
#include "support/run_io.hpp"

namespace murmurpad::providers {
namespace {

using core::ApiProvider;
using murmurpad::testing::run_io;

TEST(ServiceTables, EveryProviderHasItsOwnServiceInBothTables) {
  // Each entry must report the provider it was looked up by, so a table row that points at another
  // provider's service fails here. A provider added to the list is expected to lack these
  // abilities unless a comparison below names it.
  for (ApiProvider provider : core::kAllApiProviders) {
    EXPECT_EQ(transcription_service(provider).provider(), provider);
    EXPECT_EQ(timed_transcription_service(provider).provider(), provider);
    EXPECT_EQ(timed_transcription_service(provider).supports_timed_transcription(),
              provider == ApiProvider::Groq);
    const auto& service = transcription_service(provider);
    EXPECT_EQ(service.accepts_temperature(),
              provider == ApiProvider::Groq || provider == ApiProvider::Mistral);
    EXPECT_EQ(service.retries_hallucinations(), provider == ApiProvider::Groq);
  }
  EXPECT_EQ(transcription_service(ApiProvider::VolcanoEngine).provider_id(), "volcanoengine");
  EXPECT_EQ(provider_variant_name(ApiProvider::AssemblyAI), "AssemblyAI");
}

TEST(NativeTranslation, OnlySonioxRealtimeWithATwoLetterTarget) {
  const auto& soniox = transcription_service(ApiProvider::Soniox);
  EXPECT_TRUE(soniox.supports_native_translation("realtime", " ZH "));
  // Model and target are matched without regard to case or outer spaces, but as whole words:
  // realtime-v2 is refused, and so is the longer code zh-TW.
  EXPECT_TRUE(soniox.supports_native_translation(" ReAlTiMe ", "ar"));
  EXPECT_FALSE(soniox.supports_native_translation("realtime", "zh-TW"));
  EXPECT_FALSE(soniox.supports_native_translation("realtime-v2", "en"));
  EXPECT_FALSE(soniox.supports_native_translation("stt-async-preview", "en"));
  EXPECT_FALSE(
      transcription_service(ApiProvider::Groq).supports_native_translation("realtime", "en"));
}

TEST(NativeTranslation, OtherProvidersIgnoreTheTargetAndRefuseToTranslate) {
  const auto& groq = transcription_service(ApiProvider::Groq);
  const auto refused = run_io(
      groq.transcribe_with_native_translation("/nowhere.wav", ApiKeyCredentials{"k"}, {}, "en"));
  EXPECT_EQ(refused.error(), "Native translation not supported for this provider");
  // The plain request answers, errors included, exactly what transcribe answers.
  const auto routed = run_io(groq.transcribe_request("/nowhere.wav", NoCredentials{}, {}, "en"));
  EXPECT_EQ(routed.error(), "Invalid credentials type for Groq");
  const auto local_timed =
      run_io(timed_transcription_service(ApiProvider::Local)
                 .transcribe_translated_or_plain("/x.wav", NoCredentials{}, {}, "en"));
  EXPECT_EQ(local_timed.error(),
            "Local model transcription is handled by murmurpad-speech-local-models");
}

TEST(TestWav, ASilentTenthOfASecondThatAWavReaderOpens) {
  const std::string wav = make_test_wav();
  EXPECT_EQ(wav, make_test_wav());
  // A 44-byte header and 1600 samples of two bytes each: 44 + 3200 = 3244.
  ASSERT_EQ(wav.size(), 3244u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");

  struct Reader {
    const std::string* bytes;
    sf_count_t offset = 0;
  } reader{&wav};
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* user) {
    return static_cast<sf_count_t>(static_cast<Reader*>(user)->bytes->size());
  };
  io.seek = [](sf_count_t offset, int whence, void* user) {
    auto* r = static_cast<Reader*>(user);
    const auto size = static_cast<sf_count_t>(r->bytes->size());
    // The result is a position from the start of the bytes. From the end, an offset of -4 gives
    // 3244 - 4 = 3240.
    r->offset = whence == SEEK_SET   ? offset
                : whence == SEEK_CUR ? r->offset + offset
                                     : size + offset;
    return r->offset;
  };
  io.read = [](void* out, sf_count_t count, void* user) {
    auto* r = static_cast<Reader*>(user);
    const auto size = static_cast<sf_count_t>(r->bytes->size());
    // Clamps the read to what is left: at offset 3240 a request for 16 bytes copies 4. Past the
    // end it copies none, where a negative count would turn into a huge size for memcpy.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - r->offset));
    std::memcpy(out, r->bytes->data() + r->offset, static_cast<std::size_t>(n));
    r->offset += n;
    return n;
  };
  io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
  io.tell = [](void* user) { return static_cast<Reader*>(user)->offset; };
  SF_INFO info{};
  // The library passes the address of reader to the callbacks until sf_close, so reader and wav
  // have to outlive the file.
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &reader);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.samplerate, 16000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.frames, 1600);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // Filled with ones, so a sample the read left untouched cannot pass for silence.
  std::vector<short> samples(1600, 1);
  EXPECT_EQ(sf_read_short(file, samples.data(), 1600), 1600);
  EXPECT_EQ(std::count(samples.begin(), samples.end(), 0), 1600);
  sf_close(file);
}

}  // namespace
}  // namespace murmurpad::providers
