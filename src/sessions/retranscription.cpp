// A recording's WAV file (the last recording's, or a failed dictation's) transcribed once more and
// delivered like a dictation result: the AI stage, the last result text, typing and the
// completion cue. No session or queue is involved; a failed dictation's text that the focus cannot
// take waits in the bubble as the pending output. Repeated requests from the front end rise in
// temperature, for variation.
#include <fmt/format.h>

#include <filesystem>

#include "audio/cue_sounds.hpp"
#include "core/provider_files.hpp"
#include "core/provider_manager.hpp"
#include "log/log.hpp"
#include "output/focus_monitor.hpp"
#include "providers/transcription_service.hpp"
#include "runtime/blocking.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/recording_queries.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::sessions {
namespace {

// The model is the one configured for this provider; the pair is settled before the transcription
// starts.
struct ChosenProvider {
  core::ApiProvider provider;
  std::string model;
};

// An unknown requested name fails before any config is read. Without a request the current
// provider's id is used, and its model is read before the id is parsed, so a config that cannot be
// loaded is reported ahead of an unknown id.
Result<ChosenProvider> choose_provider(const std::optional<std::string>& requested) {
  std::optional<core::ApiProvider> provider;
  if (requested) {
    provider = core::parse_api_provider(*requested);
    if (!provider) return fail("Unknown provider: " + *requested);
  }
  // A requested name in any letter case becomes the provider's own id here, the key its model is
  // read by.
  const std::string id =
      provider ? std::string(core::api_provider_id(*provider)) : core::current_provider_id();
  Result<std::string> model = core::read_provider_model(id, "");
  if (!model) return fail("Failed to load provider config for " + id + ": " + model.error());
  if (!provider) provider = core::parse_api_provider(id);
  if (!provider) return fail("Unknown provider: " + id);
  return ChosenProvider{.provider = *provider, .model = std::move(*model)};
}

// Shows the provider as the caller wrote it and the temperature as requested, even if that
// temperature is dropped afterwards.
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
  // Needs its own statement, because env is moved from in the next one.
  const float temperature = core::next_retranscription_temperature(env->state);
  co_return co_await retranscribe_last_audio_unified(std::move(env), std::nullopt, temperature);
}

asio::awaitable<Result<std::string>> retranscribe_last_audio_unified(
    Env env, std::optional<std::string> provider, std::optional<float> temperature) {
  // A local copy of the path, so it stays valid when env is moved into the call below. No session
  // id goes along, so the text skips the focus check and goes straight to typing.
  const std::optional<std::string> path = env->state.last_audio_path->get();
  if (!path) co_return fail("No audio file available for re-transcription");
  Result<Retranscribed> done = co_await retranscribe_recording(
      std::move(env),
      RetranscriptionRequest(*path, std::move(provider), temperature, std::nullopt));
  if (!done) co_return fail(std::move(done.error()));
  co_return std::move(done->text);
}

// Checks the file and provider, transcribes, runs the AI stage, stores the text and then delivers
// it. Once the final text exists the answer is a success: a bubble that cannot be shown or a
// typing that fails is only logged.
asio::awaitable<Result<Retranscribed>> retranscribe_recording(Env env,
                                                              RetranscriptionRequest request) {
  const log::SpanRef span = log::make_span(log::Level::info, std::string(kCommandsTarget),
                                           "retranscribe_last_audio_unified");
  core::reset_pipeline_cancel(std::nullopt);
  // These references point into request, a by-value parameter that lives in the coroutine frame,
  // so they hold across each co_await below.
  const std::string& path = request.audio_path;
  const std::optional<std::string>& provider = request.provider;
  std::optional<float> temperature = request.temperature;
  // With an error_code, exists does not throw: a path that cannot be examined gives false and is
  // answered like a missing file.
  std::error_code missing;
  if (!std::filesystem::exists(path, missing)) co_return fail("Audio file does not exist");

  Result<ChosenProvider> chosen = choose_provider(provider);
  if (!chosen) co_return fail(chosen.error());
  const std::string_view display = retranscription_display_name(chosen->provider);
  // Fixed before the wait for the service, so the AI stage gets the target that applied when the
  // request began.
  std::optional<std::string> target = providers::resolve_translation_target();
  log::info(kCommandsTarget, start_line(provider, temperature), {}, span);

  // Held for its destructor, which ends the tray state on each way out, early failures included.
  // It is created after the checks above, so a request they refuse never reaches the tray, and it
  // covers the AI stage and the typing too.
  const ManualTranscription manual(env->tray);
  if (temperature && !providers::transcription_service(chosen->provider).accepts_temperature()) {
    log::info(kCommandsTarget,
              "⚠️ Provider " + std::string(display) +
                  " doesn't support temperature, ignoring temperature parameter",
              {}, span);
    // The request goes on without it: a temperature of 0.4 becomes nullopt and the provider
    // transcribes by its own default.
    temperature.reset();
  }
  // Without a requested provider the current one applies, as the transcription reads it.
  const std::optional<core::ApiProvider> requested =
      provider ? std::optional(chosen->provider) : std::nullopt;
  Result<TranscriptionService::FileTranscript> transcribed =
      co_await env->transcription->transcribe_with_provider_override(path, temperature, requested);
  if (!transcribed) {
    // Awaited before the failure is returned. The label carries the display name, for Groq
    // "Retranscribe-Groq".
    co_await env->transcription->handle_transcription_error(
        transcribed.error(), "Retranscribe-" + std::string(display), request.session_id);
    co_return fail("Re-transcription with " + std::string(display) +
                   " failed: " + transcribed.error());
  }

  // Transcript and model are copied here because the originals are moved into the AI stage just
  // below; filling these fields after that call would read moved-from strings.
  Retranscribed done{.transcript = transcribed->text,
                     .text = {},
                     .provider_id = std::string(core::api_provider_id(chosen->provider)),
                     .model = chosen->model};
  done.text = co_await env->pipeline->edit_sessionless_text(
      std::move(transcribed->text), std::move(target), std::move(chosen->model),
      transcribed->native_translation);
  // A reference into done, so done must stay unmoved until the last use of final_text.
  const std::string& final_text = done.text;
  // The text is the user's dictation: its length is enough for the log.
  log::info(kCommandsTarget,
            "✅ Re-transcription with " + std::string(display) + " completed (" +
                std::to_string(unicode::scalar_count(final_text)) + " characters)",
            {}, span);
  // Stored before delivery, so the text is kept even when it is held back or the typing fails.
  env->state.last_result_text->set(final_text);
  if (request.session_id) {
    // A dictation's text goes where its output would: held back as the pending output when the
    // focus cannot take it (Murmurpad's own window in front, a field that takes no text).
    auto gate = [] { return output::check_output_focus_gate(); };
    Result<std::optional<output::FocusBlockReason>> checked = co_await runtime::run_blocking(gate);
    // Two layers: the Result tells whether the check ran, the optional inside whether something
    // blocks. A failed check and an empty reason both fall through to typing.
    if (checked && *checked) {
      const std::string reason(output::focus_block_reason_name(**checked));
      log::info(kCommandsTarget, "⏸️ Re-transcribed text held back: " + reason, {}, span);
      // Set before the bubble appears, so a click finds the text waiting; it also stays pending if
      // the bubble cannot be shown.
      output::set_pending_output(*request.session_id, final_text, **checked);
      Result<> shown = co_await env->bubble->show_clickable_bubble(
          request.session_id, final_text, std::string(reason), std::nullopt);
      if (!shown)
        log::warn(kCommandsTarget, "⚠️ Failed to show pending output bubble: " + shown.error());
      co_return done;
    }
  }
  if (Result<> typed = co_await env->text_output->inject_text(final_text); !typed) {
    log::error(kCommandsTarget, "❌ Failed to type retranscribed text: " + typed.error(), {}, span);
  } else {
    log::info(kCommandsTarget, "✅ Successfully typed retranscribed text", {}, span);
    // Played only once inject_text has succeeded; held-back text returned earlier without a cue.
    audio::play_completion_beep();
    log::info(kCommandsTarget, "🔊 播放完成提示音", {}, span);
  }
  co_return done;
}

}  // namespace murmurpad::sessions
