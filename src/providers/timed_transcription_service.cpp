#include "providers/timed_transcription_service.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "os/app_identity.hpp"
#include "os/dirs.hpp"
#include "providers/groq_timed_service.hpp"
#include "providers/mistral_timed_service.hpp"
#include "providers/test_wav.hpp"

namespace murmurpad::providers {

namespace {

// The test recording on disk, in the private temporary directory under a fresh name, removed
// when the check ends however it ends.
class TestRecordingFile {
 public:
  static Result<TestRecordingFile> create(std::string_view provider_id) {
    auto dir = os::private_temp_dir(os::kAppIdentifier);
    if (!dir) return fail("Failed to create test audio file: " + dir.error());
    std::string path = (*dir / (std::string(provider_id) + "_test_XXXXXX.wav")).string();
    const int fd = ::mkstemps(path.data(), 4);
    if (fd < 0)
      return fail("Failed to create test audio file: " + std::string(std::strerror(errno)));
    TestRecordingFile file(std::move(path));
    const std::string bytes = make_test_wav();
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int code = errno;
        ::close(fd);
        return fail("Failed to create test audio file: " + std::string(std::strerror(code)));
      }
      written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return file;
  }

  TestRecordingFile(TestRecordingFile&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
  }
  TestRecordingFile& operator=(TestRecordingFile&&) = delete;
  ~TestRecordingFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  explicit TestRecordingFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

bool shows_accepted_key(std::string_view error) {
  for (std::string_view marker : {"no speech", "no valid speech", "422", "400"}) {
    if (error.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

// The local provider's files are transcribed by the local-models component, not here.
class LocalModelTimedService final : public TimedTranscriptionService {
 public:
  core::ApiProvider provider() const override { return core::ApiProvider::Local; }
  Async<std::string> transcribe(std::string, ProviderCredentials,
                                TranscriptionOptions) const override {
    co_return fail("Local model transcription is handled by murmurpad-speech-local-models");
  }
};

class UnavailableTimedService final : public TimedTranscriptionService {
 public:
  explicit UnavailableTimedService(core::ApiProvider provider) : provider_(provider) {}
  core::ApiProvider provider() const override { return provider_; }
  Async<std::string> check_credentials(ProviderCredentials) const override {
    co_return fail(unavailable());
  }
  Async<std::string> transcribe(std::string, ProviderCredentials,
                                TranscriptionOptions) const override {
    co_return fail(unavailable());
  }

 private:
  std::string unavailable() const {
    return std::string(provider_variant_name(provider_)) + " service is not available yet";
  }
  core::ApiProvider provider_;
};

}  // namespace

Async<std::string> TimedTranscriptionService::check_credentials(
    ProviderCredentials credentials) const {
  const std::string id(provider_id());
  auto file = TestRecordingFile::create(id);
  if (!file) co_return fail(std::move(file.error()));
  TranscriptionOptions options("default", "en", "");
  auto result = co_await transcribe(file->path(), std::move(credentials), std::move(options));
  if (result) co_return id + " API credentials are valid";
  if (shows_accepted_key(result.error())) {
    co_return id + " API credentials are valid (test audio not processable)";
  }
  co_return fail("Invalid " + id + " API credentials: " + result.error());
}

Async<std::string> TimedTranscriptionService::transcribe_translated_or_plain(
    std::string audio_path, ProviderCredentials credentials, TranscriptionOptions options,
    std::optional<std::string>) const {
  co_return co_await transcribe(std::move(audio_path), std::move(credentials), std::move(options));
}

Async<std::string> TimedTranscriptionService::transcribe_with_native_translation(
    std::string, ProviderCredentials, TranscriptionOptions, std::string) const {
  co_return fail("Native translation not supported for this provider");
}

Async<TimedTranscriptionResult> TimedTranscriptionService::transcribe_timed(
    std::string audio_path, ProviderCredentials credentials, TranscriptionOptions options) const {
  auto text =
      co_await transcribe(std::move(audio_path), std::move(credentials), std::move(options));
  if (!text) co_return fail(std::move(text.error()));
  TimedTranscriptionResult result;
  result.segments.push_back(TranscriptionSegment{0.0, 0.0, *text});
  result.text = std::move(*text);
  co_return result;
}

const TimedTranscriptionService& timed_transcription_service(core::ApiProvider provider) {
  static const GroqTimedService groq;
  static const UnavailableTimedService qwen(core::ApiProvider::Qwen);
  static const MistralTimedService mistral;
  static const UnavailableTimedService assemblyai(core::ApiProvider::AssemblyAI);
  static const UnavailableTimedService volcanoengine(core::ApiProvider::VolcanoEngine);
  static const UnavailableTimedService elevenlabs(core::ApiProvider::ElevenLabs);
  static const UnavailableTimedService soniox(core::ApiProvider::Soniox);
  static const LocalModelTimedService local;
  static const std::array<const TimedTranscriptionService*, core::kAllApiProviders.size()> kTable =
      {&groq, &qwen, &mistral, &assemblyai, &volcanoengine, &elevenlabs, &soniox, &local};
  return *kTable[core::api_provider_index(provider)];
}

}  // namespace murmurpad::providers
