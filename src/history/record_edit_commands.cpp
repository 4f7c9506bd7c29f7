// The commands that change single records: the user's edit (with vocabulary learning), the
// polish display state, re-polishing and re-transcription. None holds the history lock across a
// network request: each looks the record up, lets go, and finds it again to store the result.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_answer.hpp"
#include "commands/command_args.hpp"
#include "commands/command_bodies.hpp"
#include "core/api_provider.hpp"
#include "core/pipeline_cancel.hpp"
#include "core/provider_manager.hpp"
#include "core/ui_language.hpp"
#include "history/audio_files.hpp"
#include "history/command_support.hpp"
#include "history/edit_learning.hpp"
#include "history/history_commands.hpp"
#include "history/record_operations.hpp"
#include "history/record_repolishing.hpp"
#include "history/week_files.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "runtime/set_once.hpp"
#include "sessions/recording_queries.hpp"
#include "sessions/session_services.hpp"
#include "sessions/trace_context.hpp"
#include "text/chinese_variant.hpp"
#include "transcription/provider_config_lookup.hpp"
#include "unicode/text.hpp"

namespace murmurpad::history {
namespace {

using commands::AsyncCommandCall;
using commands::CommandAnswer;
namespace asio = boost::asio;

// An empty list becomes [], not null, so the answer's list fields are arrays even when nothing was
// learned.
nlohmann::ordered_json text_list(const std::vector<std::string>& items) {
  return nlohmann::ordered_json(items);
}

// The record under the lock, or the answer to give instead.
Result<HistoryRecord> look_up(const std::string& record_id, const std::string& missing_text) {
  // `locked` holds the lock to the end of the function; the record leaves as a value of its own
  // and stays usable after the lock is gone.
  auto locked = lock_installed_history_manager();
  if (!locked) return fail(std::move(locked.error()));
  Result<std::optional<HistoryRecord>> found = find_history_record(*locked->second, record_id);
  // A failed search and a search without a hit are told apart: the first keeps its own error, the
  // second takes the caller's wording.
  if (!found) return fail(std::move(found.error()));
  if (!*found) return fail(missing_text);
  return std::move(**found);
}

// The blocking jobs of the coroutines below are named types with constructors rather than
// closures: g++ 12 can copy a closure written inside a coroutine bitwise.
struct LookUp {
  LookUp(std::string id_value, std::string missing_value)
      : id(std::move(id_value)), missing(std::move(missing_value)) {}
  Result<HistoryRecord> operator()() const { return look_up(id, missing); }
  std::string id;
  std::string missing;
};

// The blocking look-up, answered on the runtime.
asio::awaitable<Result<HistoryRecord>> look_up_blocking(std::string record_id,
                                                        std::string missing_text) {
  LookUp job(std::move(record_id), std::move(missing_text));
  // The outer Result tells whether the job could be run, the inner one what look_up answered. Both
  // failures fold into one here, so callers check once; the commands that start their own jobs
  // test the two layers themselves.
  Result<Result<HistoryRecord>> found = co_await runtime::run_blocking(std::move(job));
  if (!found) co_return fail(std::move(found.error()));
  co_return std::move(*found);
}

// Goes by the id and not by the record looked up earlier: the lock was free during learning, so
// that copy may be stale by now.
Result<HistoryRecord> store_edit(const std::string& record_id, const std::string& edited,
                                 const std::vector<std::string>& hotwords,
                                 const std::vector<std::string>& confusable) {
  auto locked = lock_installed_history_manager();
  if (!locked) return fail(std::move(locked.error()));
  return apply_user_edit(*locked->second, record_id, edited, hotwords, confusable);
}

struct StoreEdit {
  StoreEdit(std::string id_value, std::string edited_value, std::vector<std::string> hotwords_value,
            std::vector<std::string> confusable_value)
      : id(std::move(id_value)),
        edited(std::move(edited_value)),
        hotwords(std::move(hotwords_value)),
        confusable(std::move(confusable_value)) {}
  Result<HistoryRecord> operator()() const { return store_edit(id, edited, hotwords, confusable); }
  std::string id;
  std::string edited;
  std::vector<std::string> hotwords;
  std::vector<std::string> confusable;
};

struct Toggle {
  Toggle(std::string id_value, bool use_polished_value)
      : id(std::move(id_value)), use_polished(use_polished_value) {}
  Result<HistoryRecord> operator()() const { return toggle_polish_display(id, use_polished); }
  std::string id;
  bool use_polished;
};

nlohmann::ordered_json edit_answer(const HistoryRecord& record,
                                   const std::vector<std::string>& candidates,
                                   const std::vector<std::string>& added) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["record"] = record_json(record);
  out["candidate_vocabulary"] = text_list(candidates);
  out["added_vocabulary"] = text_list(added);
  return out;
}

// Looks the record up, learns from the edit, then stores the edit with the learned terms. Learning
// comes before storing because apply_user_edit takes text and terms in one call, and it runs with
// the history lock free.
asio::awaitable<CommandAnswer> edit_history_record(AsyncCommandCall call) {
  const std::string record_id = call.args.get<std::string>("recordId");
  const std::string edited(unicode::trim(call.args.get<std::string>("editedText")));
  if (edited.empty()) co_return commands::error_answer("Edited text is empty");
  Result<HistoryRecord> record =
      co_await look_up_blocking(record_id, "Record " + record_id + " not found");
  if (!record) co_return commands::error_answer(record.error());
  // Learning compares with original_text, while the test below looks at the present text. With the
  // original "a b" and the text "a c", an edit back to "a b" passes as a change and reaches
  // learning with two equal strings.
  const std::string original = record->original_text;
  if (unicode::trim(record->text) == edited)
    co_return commands::value_answer(edit_answer(*record, {}, {}));

  LearningLog where(kHistoryCommandsTarget, "History", "record=" + record_id);
  LearnedTerms terms = co_await learn_from_edit(std::move(where), original, edited);
  // Only the hotwords and confusable words are handed on for the record; the candidates and the
  // added terms go just into the answer.
  StoreEdit job(record_id, edited, terms.hotwords, terms.confusable_words);
  Result<Result<HistoryRecord>> stored = co_await runtime::run_blocking(std::move(job));
  if (!stored) co_return commands::error_answer(stored.error());
  if (!*stored) co_return commands::error_answer(stored->error());
  co_return commands::value_answer(edit_answer(**stored, terms.candidates, terms.added));
}

asio::awaitable<CommandAnswer> set_history_polish_state(AsyncCommandCall call) {
  const std::string record_id = call.args.get<std::string>("recordId");
  const bool use_polished = call.args.get<bool>("usePolished");
  const sessions::TraceContext trace = sessions::create_trace_context(call.name);
  const std::string flag = use_polished ? "true" : "false";
  log::info(kHistoryCommandsTarget,
            "🛰️ [Command] set_history_polish_state start (record=" + record_id +
                ", use_polished=" + flag + ")",
            {}, trace.span);
  Toggle job(record_id, use_polished);
  Result<Result<HistoryRecord>> toggled = co_await runtime::run_blocking(std::move(job));
  // Only a job that could not be run gets this prefix; a refusal by toggle_polish_display is
  // answered in its own words further down.
  if (!toggled) {
    co_return commands::error_answer("Failed to toggle polish state: " + toggled.error());
  }
  // Says that the job has run, not that it succeeded: the inner result is looked at after this
  // line.
  log::info(kHistoryCommandsTarget,
            "🛰️ [Command] set_history_polish_state finished (record=" + record_id +
                ", use_polished=" + flag + ")",
            {}, trace.span);
  if (!*toggled) co_return commands::error_answer(toggled->error());
  co_return commands::value_answer(record_json(**toggled));
}

// Writes the new transcript into the record of its session.
Result<> store_transcript(const std::string& session_id, const std::string& provider_id,
                          const std::string& model, const std::string& transcript) {
  // Held through both updates, so no other holder of the lock comes between the provider data and
  // the text.
  Result<HistoryAccess> access = lock_history_manager();
  if (!access) return fail(std::move(access.error()));
  const HistoryManager* manager = access->manager();
  // Without a manager there is no record to update; that counts as done, and the front end still
  // gets its transcript.
  if (manager == nullptr) return {};
  // A failure here is only logged and the text is still tried. The same holds for the second
  // update, so a failure to get the lock is the one failure this function answers.
  if (Result<bool> updated = update_history_metadata(*manager, session_id, provider_id, model);
      !updated) {
    log::warn(kHistoryCommandsTarget, "⚠️ Failed to update provider/model for session " +
                                          session_id + ": " + updated.error());
  }
  FinalTextUpdate update;
  update.session_id = session_id;
  // Both fields take the new transcript, as no polishing follows a re-transcription.
  update.final_text = transcript;
  update.transcript = transcript;
  if (Result<bool> persisted = persist_history_final_text(*manager, update); !persisted) {
    log::warn(kHistoryCommandsTarget, "⚠️ Failed to update history for session " + session_id +
                                          ": " + persisted.error());
  }
  return {};
}

struct StoreTranscript {
  StoreTranscript(std::string session_id_value, std::string provider_id_value,
                  std::string model_value, std::string transcript_value)
      : session_id(std::move(session_id_value)),
        provider_id(std::move(provider_id_value)),
        model(std::move(model_value)),
        transcript(std::move(transcript_value)) {}
  Result<> operator()() const {
    return store_transcript(session_id, provider_id, model, transcript);
  }
  std::string session_id;
  std::string provider_id;
  std::string model;
  std::string transcript;
};

// Checks the record, its audio and the provider before the request, so that a missing piece costs
// no network call. Once the request has succeeded, the transcript is answered unless the storing
// job cannot be run or the history cannot be locked.
asio::awaitable<CommandAnswer> retranscribe_history_record(AsyncCommandCall call) {
  const std::string record_id = call.args.get<std::string>("recordId");
  const sessions::TraceContext trace = sessions::create_trace_context(call.name);
  Result<HistoryRecord> record = co_await look_up_blocking(record_id, "History record not found");
  if (!record) co_return commands::error_answer(record.error());
  if (!record->audio_path) co_return commands::error_answer("History record has no audio file");
  const std::optional<std::filesystem::path> audio =
      history_audio_file(*history_hosts(), *record->audio_path);
  if (!audio) co_return commands::error_answer("Audio file does not exist: " + *record->audio_path);
  // Comes after the record and audio checks, so a command refused for either leaves the cancel
  // state as it was.
  core::reset_pipeline_cancel(std::nullopt);
  const sessions::Env env = sessions::recording_environment();

  const std::string provider_id = core::current_provider_id();
  const std::optional<core::ApiProvider> provider = core::parse_api_provider(provider_id);
  if (!provider) co_return commands::error_answer("Unknown provider: " + provider_id);
  // Loaded ahead of the request for its model name, which is stored with the transcript; a config
  // that cannot be loaded stops the command here.
  Result<core::ProviderConfig> config = transcription::get_provider_config(provider_id);
  if (!config) {
    co_return commands::error_answer("Failed to load provider config for " + provider_id + ": " +
                                     config.error());
  }
  const std::string display(sessions::retranscription_display_name(*provider));
  // Never used by name, but it has to be a named local: it lives until the coroutine ends and so
  // spans the request and the storing, where a temporary would be gone at once.
  const sessions::ManualTranscription manual(env->tray);
  const bool warmer =
      *provider == core::ApiProvider::Groq || *provider == core::ApiProvider::Mistral;
  // Groq and Mistral are sent 0.3; any other provider gets no value from here.
  const std::optional<float> temperature = warmer ? std::optional<float>(0.3F) : std::nullopt;
  Result<sessions::TranscriptionService::FileTranscript> transcribed =
      co_await env->transcription->transcribe_with_provider_override(audio->string(), temperature,
                                                                     std::nullopt);
  if (!transcribed) {
    co_await env->transcription->handle_transcription_error(
        transcribed.error(), "RetranscribeHistory-" + display, std::nullopt);
    co_return commands::error_answer("Re-transcription with " + display +
                                     " failed: " + transcribed.error());
  }
  // Converted before it is stored or answered, so the record and the front end get the same text.
  const std::string transcript =
      text::convert_chinese_variant(transcribed->text, core::current_ui_language());
  // The update finds its record by session id, so without one nothing can be stored; the
  // transcript is still answered.
  if (!record->session_id) {
    log::info(kHistoryCommandsTarget,
              "ℹ️ Retranscribed record without session_id, skipping history update", {},
              trace.span);
    co_return commands::string_to_json_response(transcript);
  }
  // Uses the provider id and model read before the request, so a change of settings in the
  // meantime does not reach the record.
  StoreTranscript job(*record->session_id, provider_id, config->model, transcript);
  Result<Result<>> stored = co_await runtime::run_blocking(std::move(job));
  if (!stored) co_return commands::error_answer(stored.error());
  if (!*stored) co_return commands::error_answer(stored->error());
  co_return commands::string_to_json_response(transcript);
}

}  // namespace

void register_record_edit_commands() {
  // Static storage keeps the table valid after the call returns, should the registry hold on to
  // it.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "edit_history_record", .async_body = &edit_history_record},
      {.name = "set_history_polish_state", .async_body = &set_history_polish_state},
      {.name = "repolish_history_record", .async_body = &repolish_history_record},
      {.name = "retranscribe_history_record", .async_body = &retranscribe_history_record},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::history
