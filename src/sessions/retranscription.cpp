// The last recording's WAV file transcribed once more and delivered like a dictation result: the
// AI stage, the last result text, typing and the completion cue. No session, bubble or queue is
// involved. Repeated requests from the front end rise in temperature, for variation.
#include <fmt/format.h>

#include <filesystem>

#include "audio/cue_sounds.hpp"
#include "core/provider_files.hpp"
#include "core/provider_manager.hpp"
#include "log/log.hpp"
#include "providers/transcription_service.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/recording_queries.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::sessions {
namespace {

struct ChosenProvider {
  core::ApiProvider provider;
  std::string model;
};

Result<ChosenProvider> choose_provider(const std::optional<std::string>& requested) {
  std::optional<core::ApiProvider> provider;
  if (requested) {
    provider = core::parse_api_provider(*requested);
    if (!provider) return fail("Unknown provider: " + *requested);
  }
  const std::string id =
      provider ? std::string(core::api_provider_id(*provider)) : core::current_provider_id();
  Result<std::string> model = core::read_provider_model(id, "");
  if (!model) return fail("Failed to load provider config for " + id + ": " + model.error());
  if (!provider) provider = core::parse_api_provider(id);
  if (!provider) return fail("Unknown provider: " + id);
  return ChosenProvider{.provider = *provider, .model = std::move(*model)};
}

std::string start_line(const std::optional<std::string>& provider, std::optional<float> t) {
  if (provider && t) {
    return fmt::format("🔄 Re-transcribing audio with {} provider and temperature {}...", *provider,
                       *t);
  }
  if (provider) return "🔄 Re-transcribing audio with " + *provider + " provider...";
  if (t) return fmt::format("🔄 Re-transcribing audio with temperature {} for variation...", *t);
  return "🔄 Re-transcribing audio with current settings...";
}

}  // namespace

std::string_view retranscription_display_name(core::ApiProvider provider) {
  switch (provider) {
    case core::ApiProvider::Groq:
      return "Groq";
    case core::ApiProvider::Qwen:
      return "Qwen ASR";
    case core::ApiProvider::Mistral:
      return "Mistral";
    case core::ApiProvider::AssemblyAI:
      return "AssemblyAI";
    case core::ApiProvider::VolcanoEngine:
      return "豆包";
    case core::ApiProvider::ElevenLabs:
      return "ElevenLabs";
    case core::ApiProvider::Soniox:
      return "Soniox";
    case core::ApiProvider::Local:
      return "Local Models";
  }
  return "Unknown";
}

asio::awaitable<Result<std::string>> retranscribe_last_audio(Env env) {
  const float temperature = core::next_retranscription_temperature(env->state);
  co_return co_await retranscribe_last_audio_unified(std::move(env), std::nullopt, temperature);
}

asio::awaitable<Result<std::string>> retranscribe_last_audio_unified(
    Env env, std::optional<std::string> provider, std::optional<float> temperature) {
  const log::SpanRef span = log::make_span(log::Level::info, std::string(kCommandsTarget),
                                           "retranscribe_last_audio_unified");
  core::reset_pipeline_cancel(std::nullopt);
  const std::optional<std::string> path = env->state.last_audio_path->get();
  if (!path) co_return fail("No audio file available for re-transcription");
  std::error_code missing;
  if (!std::filesystem::exists(*path, missing)) co_return fail("Audio file does not exist");

  Result<ChosenProvider> chosen = choose_provider(provider);
  if (!chosen) co_return fail(chosen.error());
  const std::string_view display = retranscription_display_name(chosen->provider);
  std::optional<std::string> target = providers::resolve_translation_target();
  log::info(kCommandsTarget, start_line(provider, temperature), {}, span);

  const ManualTranscription manual(env->tray);
  if (temperature && !providers::transcription_service(chosen->provider).accepts_temperature()) {
    log::info(kCommandsTarget,
              "⚠️ Provider " + std::string(display) +
                  " doesn't support temperature, ignoring temperature parameter",
              {}, span);
    temperature.reset();
  }
  // Without a requested provider the current one applies, as the transcription reads it.
  const std::optional<core::ApiProvider> requested =
      provider ? std::optional(chosen->provider) : std::nullopt;
  Result<TranscriptionService::FileTranscript> transcribed =
      co_await env->transcription->transcribe_with_provider_override(*path, temperature, requested);
  if (!transcribed) {
    co_await env->transcription->handle_transcription_error(
        transcribed.error(), "Retranscribe-" + std::string(display), std::nullopt);
    co_return fail("Re-transcription with " + std::string(display) +
                   " failed: " + transcribed.error());
  }

  std::string final_text = co_await env->pipeline->edit_sessionless_text(
      std::move(transcribed->text), std::move(target), std::move(chosen->model),
      transcribed->native_translation);
  // The text is the user's dictation: its length is enough for the log.
  log::info(kCommandsTarget,
            "✅ Re-transcription with " + std::string(display) + " completed (" +
                std::to_string(unicode::scalar_count(final_text)) + " characters)",
            {}, span);
  env->state.last_result_text->set(final_text);
  if (Result<> typed = co_await env->text_output->inject_text(final_text); !typed) {
    log::error(kCommandsTarget, "❌ Failed to type retranscribed text: " + typed.error(), {}, span);
  } else {
    log::info(kCommandsTarget, "✅ Successfully typed retranscribed text", {}, span);
    audio::play_completion_beep();
    log::info(kCommandsTarget, "🔊 播放完成提示音", {}, span);
  }
  co_return final_text;
}

}  // namespace murmurpad::sessions
