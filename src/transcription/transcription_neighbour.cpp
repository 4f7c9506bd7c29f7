/*
 * Adapts the transcription system to the service interface that the recording sessions call. The
 * methods hold no logic of their own beyond supplying arguments: they fetch the recording
 * environment at each call that needs it, add the manager or its clock, and forward to the free
 * functions of this namespace. Results and errors are handed back as they come.
 */
#include "transcription/transcription_neighbour.hpp"

#include "sessions/session_services.hpp"
#include "transcription/error_handling.hpp"
#include "transcription/local_model_warmup.hpp"
#include "transcription/local_preview.hpp"
#include "transcription/recording_preparation.hpp"
#include "transcription/transcription_manager.hpp"
#include "transcription/transcription_system.hpp"

namespace murmurpad::transcription {
namespace {

class SystemTranscription final : public sessions::TranscriptionService {
 public:
  explicit SystemTranscription(GlobalTranscriptionManager& manager) : manager_(manager) {}

  boost::asio::awaitable<Result<>> transcribe_audio_data(sessions::TraceContext trace,
                                                         std::vector<float> samples,
                                                         core::SessionId session_id,
                                                         std::uint32_t sample_rate) override {
    // The namespace qualifier is needed: the member of the same name hides the free function, so
    // an unqualified call would look up this method instead.
    co_return co_await transcription::transcribe_audio_data(
        manager_, sessions::recording_environment(), std::move(trace), std::move(session_id),
        std::move(samples), sample_rate);
  }
  boost::asio::awaitable<void> handle_transcription_error(
      std::string error, std::string tag, std::optional<core::SessionId> session_id) override {
    co_await transcription::handle_transcription_error(std::move(error), std::move(tag),
                                                       std::move(session_id));
  }
  boost::asio::awaitable<bool> has_pending_transcription_tasks() override {
    co_return co_await manager_.has_pending_transcription_tasks();
  }
  boost::asio::awaitable<void> warm_up_local_model(std::string provider_id,
                                                   log::SpanRef span) override {
    co_await warm_up_before_recording(std::move(provider_id), std::move(span));
  }
  Result<> start_local_preview(core::SessionId session_id) override {
    // The preview runs on the manager's clock, so replacing the clock in the manager's services
    // reaches the preview as well.
    return start_recording_preview(sessions::recording_environment()->state, std::move(session_id),
                                   manager_.clock());
  }
  Result<> stop_local_preview(std::optional<core::SessionId> session_id) override {
    return transcription::stop_local_preview(std::move(session_id));
  }
  boost::asio::awaitable<Result<FileTranscript>> transcribe_with_provider_override(
      std::string audio_path, std::optional<float> temperature,
      std::optional<core::ApiProvider> provider) override {
    // The two empty options leave language and vocabulary to the app state when a provider is
    // given, and to the service's fallback settings otherwise. The hallucination retry is always
    // on here, unlike in transcribe_file_with_current_provider, which passes false.
    Result<ManagedTranscription> done = co_await transcription::transcribe_with_provider_override(
        std::move(audio_path), std::nullopt, std::nullopt, temperature, true, provider,
        sessions::recording_environment()->state);
    if (!done) co_return fail(std::move(done.error()));
    co_return FileTranscript{.text = std::move(done->text),
                             .native_translation = done->native_translation};
  }
  boost::asio::awaitable<Result<std::string>> transcribe_file_with_current_provider(
      std::string audio_path) override {
    // Works on a state newly created from nullptr and does not ask for the recording environment,
    // unlike the override variant above.
    co_return co_await transcription::transcribe_file_with_current_provider(
        std::move(audio_path), core::create_app_state(nullptr));
  }

 private:
  // Not owned: the manager must outlive this object and every coroutine started through it.
  GlobalTranscriptionManager& manager_;
};

}  // namespace

// The shared pointer keeps only the adapter alive, not the manager behind it.
std::shared_ptr<sessions::TranscriptionService> make_transcription_service(
    GlobalTranscriptionManager& manager) {
  return std::make_shared<SystemTranscription>(manager);
}

}  // namespace murmurpad::transcription
