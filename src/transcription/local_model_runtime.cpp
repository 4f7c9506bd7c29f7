/*
 * Keeps one process-wide speech-model runtime behind a mutex and forwards the free functions to
 * it. Until another runtime is installed, the slot holds a stand-by that rejects each request.
 * Callers get a shared pointer of their own, so replacing the runtime leaves the old one alive for
 * work still using it.
 */
#include "transcription/local_model_runtime.hpp"

#include <mutex>

namespace murmurpad::transcription {
namespace {

class PlaceholderRuntime final : public LocalModelRuntime {
 public:
  bool supports_model(std::string_view) const override { return false; }
  Result<> chunk_recording(std::span<const float>) override { return disabled(); }
  Result<PreviewSegmentation> segment(std::span<const float>) override { return disabled(); }
  boost::asio::awaitable<Result<std::string>> transcribe(std::vector<float>, std::string,
                                                         std::string) override {
    co_return disabled();
  }

 private:
  static std::unexpected<std::string> disabled() {
    return std::unexpected(std::string(kLocalModelsDisabled));
  }
};

std::mutex runtime_mutex;
// Returns a reference to the slot itself, so callers must hold runtime_mutex while they read or
// replace it.
std::shared_ptr<LocalModelRuntime>& installed() {
  static std::shared_ptr<LocalModelRuntime> runtime = std::make_shared<PlaceholderRuntime>();
  return runtime;
}

}  // namespace

std::shared_ptr<LocalModelRuntime> local_model_runtime() {
  std::lock_guard lock(runtime_mutex);
  return installed();
}

void install_local_model_runtime(std::shared_ptr<LocalModelRuntime> runtime) {
  std::lock_guard lock(runtime_mutex);
  installed() = std::move(runtime);
}

bool local_model_supported(std::string_view model_id) {
  return local_model_runtime()->supports_model(model_id);
}

Result<> vad_segment_audio(std::span<const float> samples_16k) {
  return local_model_runtime()->chunk_recording(samples_16k);
}

}  // namespace murmurpad::transcription
