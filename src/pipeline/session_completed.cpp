/*
 * Sums up one finished result as a usage record and sends it in the background. The provider id is
 * looked up on its own and travels in the output facts, from which, with the result, the record is
 * built before it is handed over for sending. Building changes no shared state, and the texts
 * enter the record only as character counts.
 */
#include "pipeline/session_completed.hpp"

#include "core/api_provider.hpp"
#include "core/current_api_provider.hpp"
#include "runtime/task.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::pipeline {
namespace {

std::string trigger_mode_name(std::uint8_t mode) {
  switch (mode) {
    case 0:
      return "hold";
    case 1:
      return "toggle";
    case 2:
      return "singleorlong";
    case 3:
      return "doubletap";
    default:
      return "unknown";
  }
}

// Takes the record by value, so that the detached coroutine's frame owns it after the caller has
// returned.
asio::awaitable<void> send_record(telemetry::SessionCompletedEvent record) {
  (void)co_await telemetry::track_session_completed(std::move(record));
}

}  // namespace

telemetry::SessionCompletedEvent session_completed_record(const FinalOutput& out,
                                                          const OutputFacts& facts) {
  const AiEditingResult& editing = out.editing;
  const bool rejected = out.rejected_polished_text.has_value();
  telemetry::SessionCompletedEvent record;
  record.mode = "batch";
  record.success = facts.typed;
  record.transcription_provider = facts.provider;
  record.transcription_model = out.job.meta.model;
  record.language = out.job.meta.language;
  // Polishing counts as enabled also when its text was rejected, even if ai_stage is false.
  record.polish_enabled = editing.ai_stage || rejected;
  record.polish_provider = editing.polish_provider;
  record.polish_model = editing.polish_model;
  if (record.polish_enabled) record.polish_rejected = rejected;
  // The job's window serves only when editing holds none; a window from editing whose read failed
  // is still chosen, and app_name is then not set.
  const std::optional<FrontWindowRead>& window =
      editing.front_window ? editing.front_window : out.job.meta.front_window;
  if (window && *window) record.app_name = (*window)->app_name;
  record.style_id = editing.style_id;
  // The type is the part before the first '-': "formal-mail" gives "formal", and an id without '-'
  // is kept whole, since find returns npos.
  record.style_type = editing.style_id ? editing.style_id->substr(0, editing.style_id->find('-'))
                                       : std::string("none");
  if (record.polish_enabled) {
    record.style_mode = "auto";
  } else {
    record.style_mode = editing.style_id ? "specific" : "none";
  }
  record.trigger_mode = trigger_mode_name(out.shortcut_mode);
  record.input_char_count = unicode::scalar_count(out.job.text);
  record.output_char_count = unicode::scalar_count(out.final_text);
  record.audio_duration_ms = out.job.meta.duration_ms;
  record.transcription_ms = out.job.elapsed_ms;
  record.polish_total_ms = editing.total_ms;
  record.polish_thinking_ms = editing.thinking_ms;
  record.polish_first_token_ms = editing.first_token_ms;
  record.polish_streaming_ms = editing.streaming_ms;
  record.typing_ms = facts.typing_ms;
  record.total_ms = facts.total_ms;
  return record;
}

std::string current_provider_id() {
  Result<core::ApiProvider> provider = core::get_api_provider_from_state_or_file();
  return provider ? std::string(core::api_provider_id(*provider)) : std::string("unknown");
}

void send_session_completed(telemetry::SessionCompletedEvent record) {
  runtime::spawn_detached(send_record(std::move(record)));
}

}  // namespace murmurpad::pipeline
