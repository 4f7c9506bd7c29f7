/*
 * Sends a stored record's original text to the AI again and saves the answer as its new polished
 * text. The command coroutine at the end runs the steps in order: look up the record, find the
 * style, resolve the request settings, collect context, call the AI, process the reply, store it.
 * Work on files, settings and text goes through run_blocking as small job objects, while the AI
 * call is awaited directly. The history lock is taken separately by each step that needs it, so it
 * is not held while the AI answers. A missing style or context only weakens the request; the other
 * failures end the command with an error answer.
 */
#include "history/record_repolishing.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "commands/command_args.hpp"
#include "core/app_state_access.hpp"
#include "core/pipeline_cancel.hpp"
#include "history/command_support.hpp"
#include "history/history_manager.hpp"
#include "history/record_operations.hpp"
#include "history/week_files.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "pipeline/text_processing.hpp"
#include "polish/active_polishing.hpp"
#include "polish/active_provider_access.hpp"
#include "polish/chat_client.hpp"
#include "polish/default_prompts.hpp"
#include "polish/polishing_schema.hpp"
#include "polish/provider_presets.hpp"
#include "providers/groq_service.hpp"
#include "sessions/session_services.hpp"
#include "sessions/trace_context.hpp"
#include "styles/front_style.hpp"
#include "styles/pipeline_styles.hpp"
#include "styles/styles_storage.hpp"
#include "text/text_similarity.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::history {
namespace {

using commands::AsyncCommandCall;
using commands::CommandAnswer;
namespace asio = boost::asio;

// Text made only of what unicode::trim removes counts as blank, not just an empty string.
bool blank(std::string_view text) {
  return unicode::trim(text).empty();
}

// What one re-polish request is sent with.
struct RepolishRequest {
  std::string provider;
  std::string api_key;
  std::string endpoint;
  std::string model;
  std::string system_prompt;
  std::optional<std::string> reasoning_effort;
  float temperature = 1.0F;
  // Left empty when the vocabulary is blank or cannot be loaded.
  std::optional<std::string> vocabulary;
  // Left empty when no schema is resolved; chat_request then keeps the defaults of the polish
  // request.
  std::optional<polish::SchemaProtocol> schema;
};

// The style's model settings when it chooses its own model, else the active provider's.
Result<RepolishRequest> resolve_request(const std::optional<pipeline::ResultStyle>& style,
                                        const core::AppState& state) {
  const bool style_model = style && style->ai_polishing.use_style_model;
  RepolishRequest request;
  // Blank both when the style does not choose its own model and when it does but names no
  // provider. In the second case the active provider is used together with the style's model and
  // temperature.
  const std::string_view style_provider =
      style_model ? unicode::trim(style->ai_polishing.provider) : std::string_view();
  if (!style_provider.empty()) {
    request.provider = std::string(style_provider);
  } else {
    request.provider = polish::load_active_ai_polishing_provider().value_or("groq");
  }
  // Refers to the field inside `request`, so the provider must not be changed below this line.
  const std::string& provider = request.provider;
  Result<std::string> key =
      polish::resolve_ai_polishing_api_key(state, provider, providers::get_groq_api_key);
  if (!key) return fail("API key error: " + key.error());
  request.api_key = std::move(*key);
  // Groq takes its built-in endpoint and skips the lookup, so this branch cannot fail.
  if (provider == "groq") {
    request.endpoint = polish::ai_polishing_provider_default_endpoint("groq");
  } else {
    Result<std::string> endpoint = polish::resolve_ai_polishing_endpoint(provider);
    if (!endpoint) return fail("Endpoint error: " + endpoint.error());
    request.endpoint = std::move(*endpoint);
  }
  // An error is not returned here; value_or below turns it into the provider's default model.
  Result<std::string> configured = polish::resolve_ai_polishing_model(provider);
  const std::string fallback_model = polish::ai_polishing_provider_default_model(provider);
  if (style_model) {
    std::string model(unicode::trim(style->ai_polishing.model));
    // The trimmed view may point into the temporary string that value_or returns. It lives until
    // the end of this statement, and the assignment copies the characters before that. A style
    // model of "  " with a configured " m1 " gives "m1"; if the configured one is blank too, the
    // next line takes the default.
    if (model.empty()) model = unicode::trim(configured.value_or(fallback_model));
    request.model = model.empty() ? fallback_model : model;
  } else {
    request.model = configured.value_or(fallback_model);
  }
  const std::string default_prompt = polish::default_ai_polishing_prompt();
  if (!style) {
    // The prompt depends only on the style being present, not on use_style_model: a style that
    // runs on the global model still brings its own prompt. Its written prompt wins over its
    // built-in one, and the default comes last.
    request.system_prompt = default_prompt;
  } else if (!blank(style->ai_polishing.prompt)) {
    log::info(kHistoryCommandsTarget, fmt::format("🎨 [Command] Using style prompt (len={})",
                                                  style->ai_polishing.prompt.size()));
    request.system_prompt = style->ai_polishing.prompt;
  } else {
    request.system_prompt = style->builtin_prompt.value_or(default_prompt);
  }
  request.reasoning_effort = polish::gemini_flash_reasoning_effort(provider, request.model);
  request.temperature = style_model ? style->ai_polishing.temperature
                                    : polish::active_ai_polishing_temperature().value_or(1.0F);
  // A vocabulary that fails to load is left out without an error, since the request works without
  // it.
  if (Result<std::string> vocabulary = core::load_vocabulary(state);
      vocabulary && !blank(*vocabulary)) {
    request.vocabulary = std::move(*vocabulary);
  }
  request.schema = polish::resolve_polishing_schema_from_last_test(provider, request.endpoint);
  return request;
}

// The style of the request; a missing or unreadable one means the global settings.
std::optional<pipeline::ResultStyle> find_repolish_style(const std::string& style_id) {
  styles::StylesResult<styles::Style> style =
      styles::find_style_by_id(styles::styles_directory(*history_hosts()), style_id);
  if (!style) {
    log::warn(kHistoryCommandsTarget,
              "⚠️ [Command] Style '" + style_id +
                  "' not found, falling back to global settings: " + style.error().display());
    return std::nullopt;
  }
  log::info(kHistoryCommandsTarget,
            "🎨 [Command] Using style '" + style->name + "' (id=" + style_id + ") for repolishing");
  return styles::result_style_of(*style);
}

// Turns the empty optional into a "not found" error and moves the record out, so the caller can
// use it after the lock is released.
Result<HistoryRecord> look_up_record(const std::string& record_id) {
  auto locked = lock_installed_history_manager();
  if (!locked) return fail(std::move(locked.error()));
  Result<std::optional<HistoryRecord>> found = find_history_record(*locked->second, record_id);
  if (!found) return fail(std::move(found.error()));
  if (!*found) return fail("Record " + record_id + " not found");
  return std::move(**found);
}

// Context is a help and not a requirement, so a failed lock or read gives an empty list and the
// command goes on.
std::vector<std::string> context_of(const std::string& record_id, std::size_t rounds) {
  auto locked = lock_installed_history_manager();
  if (!locked) return {};
  Result<std::vector<HistoryRecord>> records =
      load_recent_history_records(*locked->second, kContextRecords);
  if (!records) return {};
  return repolish_context_texts(std::move(*records), record_id, rounds);
}

// Takes the lock anew and finds the record again by its id. Changes made to its other fields
// during the AI call are therefore kept, and a record deleted meanwhile gives a "not found" error.
Result<HistoryRecord> store_polished(const std::string& record_id, const std::string& polished,
                                     const std::optional<std::string>& style_id) {
  auto locked = lock_installed_history_manager();
  if (!locked) return fail(std::move(locked.error()));
  return update_polished_text(*locked->second, record_id, polished, style_id);
}

// The blocking jobs are named types rather than closures: g++ 12 can copy a closure written
// inside a coroutine bitwise.
struct LookUpRecord {
  explicit LookUpRecord(std::string id_value) : id(std::move(id_value)) {}
  Result<HistoryRecord> operator()() const { return look_up_record(id); }
  std::string id;
};

struct FindStyle {
  explicit FindStyle(std::string id_value) : id(std::move(id_value)) {}
  std::optional<pipeline::ResultStyle> operator()() const { return find_repolish_style(id); }
  std::string id;
};

struct ResolveRequest {
  ResolveRequest(std::optional<pipeline::ResultStyle> style_value, core::AppState state_value)
      : style(std::move(style_value)), state(std::move(state_value)) {}
  Result<RepolishRequest> operator()() const { return resolve_request(style, state); }
  std::optional<pipeline::ResultStyle> style;
  core::AppState state;
};

struct ContextTexts {
  ContextTexts(std::string id_value, std::size_t rounds_value)
      : id(std::move(id_value)), rounds(rounds_value) {}
  std::vector<std::string> operator()() const { return context_of(id, rounds); }
  std::string id;
  std::size_t rounds;
};

struct StorePolished {
  StorePolished(std::string id_value, std::string polished_value,
                std::optional<std::string> style_id_value)
      : id(std::move(id_value)),
        polished(std::move(polished_value)),
        style_id(std::move(style_id_value)) {}
  Result<HistoryRecord> operator()() const { return store_polished(id, polished, style_id); }
  std::string id;
  std::string polished;
  std::optional<std::string> style_id;
};

// Without a style the reply still goes through apply_text_processing, with default settings and no
// style id.
struct ProcessText {
  ProcessText(std::string reply_value, std::optional<pipeline::ResultStyle> style_value)
      : reply(std::move(reply_value)), style(std::move(style_value)) {}
  std::string operator()() const {
    if (!style) {
      return pipeline::apply_text_processing(reply, pipeline::StyleTextProcessing{}, std::nullopt);
    }
    return pipeline::apply_text_processing(reply, style->text_processing, style->id);
  }
  std::string reply;
  std::optional<pipeline::ResultStyle> style;
};

// A blocking job can fail in two places: run_blocking itself (outer result) or the job's own work
// (inner result). Merging them lets the command check once.
template <class T>
Result<T> flatten(Result<Result<T>> nested) {
  if (!nested) return fail(std::move(nested.error()));
  return std::move(*nested);
}

// Computed for the log only: a re-polish the user asked for is never rejected.
void log_similarity(std::string_view original, std::string_view polished) {
  text::SimilarityConfig config;
  config.threshold = 0.5F;
  const text::SimilarityResult similarity =
      text::compute_text_similarity(config, original, polished);
  // The score is a fraction, so 0.873 is logged as 87.3%. Lengths are counted in Unicode scalars
  // rather than bytes: a Chinese character of three UTF-8 bytes counts as one.
  log::info(kHistoryCommandsTarget,
            fmt::format("📊 [Command] Repolish similarity: {:.1f}% (original: {}chars, polished: "
                        "{}chars)",
                        similarity.score * 100.0F, unicode::scalar_count(original),
                        unicode::scalar_count(polished)));
}

// Takes its arguments by value to move the strings on, so the caller must have finished with
// `resolved` before passing it.
polish::AiPolishingRequest chat_request(RepolishRequest resolved, std::vector<std::string> context,
                                        std::string original) {
  polish::AiPolishingRequest request;
  request.api_key = std::move(resolved.api_key);
  request.endpoint = std::move(resolved.endpoint);
  request.model = std::move(resolved.model);
  request.system_prompt = std::move(resolved.system_prompt);
  request.previous_transcriptions = std::move(context);
  request.vocabulary = std::move(resolved.vocabulary);
  request.text = std::move(original);
  request.reasoning_effort = std::move(resolved.reasoning_effort);
  request.temperature = resolved.temperature;
  // Both fields come from the same schema and are set together or not at all.
  if (resolved.schema) {
    request.schema_mode = resolved.schema->response_protocol;
    request.token_param = resolved.schema->token_param;
  }
  return request;
}

}  // namespace

std::vector<std::string> repolish_context_texts(std::vector<HistoryRecord> newest_first,
                                                const std::string& record_id, std::size_t rounds) {
  // Puts the oldest first, so the texts read in the order they were spoken or written and the
  // newest sit at the end.
  std::stable_sort(
      newest_first.begin(), newest_first.end(),
      [](const HistoryRecord& a, const HistoryRecord& b) { return a.timestamp < b.timestamp; });
  std::vector<std::string> texts;
  for (const HistoryRecord& record : newest_first) {
    // Skipped before the cut below, so neither the record being polished nor a blank one uses up a
    // round.
    if (record.id == record_id || blank(record.text)) continue;
    texts.emplace_back(unicode::trim(record.text));
  }
  // Drops the oldest texts from the front. With four texts A, B, C, D and rounds 2, A and B go and
  // C, D remain; with fewer texts than rounds nothing is cut, and rounds 0 removes them all. The
  // size check also keeps the iterator arithmetic inside the vector.
  if (texts.size() > rounds) {
    texts.erase(texts.begin(), texts.end() - static_cast<std::ptrdiff_t>(rounds));
  }
  return texts;
}

asio::awaitable<CommandAnswer> repolish_history_record(AsyncCommandCall call) {
  const std::string record_id = call.args.get<std::string>("recordId");
  const std::optional<std::string> style_id = call.args.optional<std::string>("styleId");
  const sessions::TraceContext trace = sessions::create_trace_context(call.name);
  log::info(kHistoryCommandsTarget,
            "🔄 [Command] repolish_history_record start (record=" + record_id +
                ", style_id=" + (style_id ? json::quote(*style_id) : std::string("None")) + ")",
            {}, trace.span);
  core::reset_pipeline_cancel(std::nullopt);
  Result<HistoryRecord> record = flatten(co_await runtime::run_blocking(LookUpRecord(record_id)));
  if (!record) co_return commands::error_answer(record.error());
  // The original text is sent, not the shown one, so repeated re-polishing does not build on an
  // earlier polished result or on a user's edit. This copy is needed again after the call for the
  // similarity log.
  const std::string original = record->original_text;
  if (blank(original)) co_return commands::error_answer("Original text is empty, cannot re-polish");

  std::optional<pipeline::ResultStyle> style;
  if (style_id) {
    Result<std::optional<pipeline::ResultStyle>> found =
        co_await runtime::run_blocking(FindStyle(*style_id));
    // If the job itself fails, `style` stays empty and the global settings apply, just as for a
    // style that is not found.
    if (found) style = std::move(*found);
  }
  const sessions::Env env = sessions::recording_environment();
  Result<RepolishRequest> resolved =
      flatten(co_await runtime::run_blocking(ResolveRequest(style, env->state)));
  if (!resolved) co_return commands::error_answer(resolved.error());

  std::vector<std::string> context;
  // Only a style can ask for context; a re-polish with the global settings sends none.
  if (style && style->ai_polishing.context_rounds > 0) {
    Result<std::vector<std::string>> collected =
        co_await runtime::run_blocking(ContextTexts(record_id, style->ai_polishing.context_rounds));
    if (collected) context = std::move(*collected);
  }
  // Has to come before the call, which moves `resolved` away.
  log::info(kHistoryCommandsTarget,
            fmt::format("🤖 [Command] repolish_history_record calling AI (provider={}, model={}, "
                        "temp={})",
                        resolved->provider, resolved->model, resolved->temperature),
            {}, trace.span);
  Result<polish::AiPolishingResponse> reply = co_await polish::call_ai_polishing_api(
      chat_request(std::move(*resolved), std::move(context), original));
  if (!reply) {
    log::error(kHistoryCommandsTarget,
               "❌ [Command] AI polishing failed for record " + record_id + ": " + reply.error(), {},
               trace.span);
    co_return commands::error_answer("AI润色失败: " + reply.error());
  }
  // Stops here so that a blank reply does not replace the text the record already has.
  if (blank(reply->text)) {
    log::warn(kHistoryCommandsTarget,
              "⚠️ [Command] AI polishing returned empty result for record " + record_id, {},
              trace.span);
    co_return commands::error_answer("AI润色返回空结果");
  }
  // Compares the raw reply, so it must run before the text processing, which also takes the string
  // away.
  log_similarity(original, reply->text);
  if (style) {
    log::info(kHistoryCommandsTarget,
              "🔄 [Command] Applying post-polishing text processing for style '" + style->id + "'",
              {}, trace.span);
  }
  // The last use of both the reply and `style`, so they are moved into the job.
  Result<std::string> polished =
      co_await runtime::run_blocking(ProcessText(std::move(reply->text), std::move(style)));
  if (!polished) co_return commands::error_answer(polished.error());
  // Storing also makes the text the shown one and sends the update event to the pages, through
  // update_polished_text. The answer below is built from the stored record it returns.
  Result<HistoryRecord> stored =
      flatten(co_await runtime::run_blocking(StorePolished(record_id, *polished, style_id)));
  if (!stored) co_return commands::error_answer(stored.error());
  log::info(kHistoryCommandsTarget,
            "✅ [Command] repolish_history_record finished (record=" + record_id + ")", {},
            trace.span);
  co_return commands::value_answer(record_json(*stored));
}

}  // namespace murmurpad::history
