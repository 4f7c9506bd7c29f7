/*
 * Sends a transcript to a chat model for polishing and judges the reply. polish_final_text first
 * drops out when polishing is disabled or the text too short, then resolves model and endpoint,
 * gathers earlier texts as context, updates the bubble, awaits the chat hook and hands the reply
 * to check_polish_acceptance. The context comes from two process-wide stores, recent outputs and
 * per-scene lists, each guarded by its own lock and filled from the history while empty.
 * remember_output_text adds each new output to the recent ones.
 */
#include "pipeline/ai_polishing.hpp"

#include <deque>
#include <map>

#include "core/pipeline_cancel.hpp"
#include "core/ui_language.hpp"
#include "log/log.hpp"
#include "pipeline/ai_stage_bubble.hpp"
#include "pipeline/line_breaks.hpp"
#include "pipeline/pipeline_log.hpp"
#include "pipeline/polish_acceptance.hpp"
#include "pipeline/polish_config.hpp"
#include "pipeline/session_output_order.hpp"
#include "polish/active_provider_access.hpp"
#include "polish/default_prompts.hpp"
#include "polish/polishing_schema.hpp"
#include "runtime/blocking.hpp"
#include "text/chinese_variant.hpp"
#include "unicode/text.hpp"

namespace murmurpad::pipeline {
namespace {

constexpr std::size_t kRecentOutputTexts = 20;
// A hard cap on the turns sent with a request: a setting of 10 rounds still sends at most 3.
constexpr std::size_t kMaxContextTurns = 3;

// Shared by all sessions of the process; texts may be touched only while lock is held. New outputs
// go to the back, so the back is the latest one.
struct RecentOutputs {
  runtime::AsyncRwLock lock;
  std::deque<std::string> texts;
};

RecentOutputs& recent_outputs() {
  // Allocated on first use and never freed, so no destructor at process exit can pull the list
  // away from a coroutine still using it.
  static RecentOutputs* const recent = new RecentOutputs();
  return *recent;
}

// The polishing context of each scene type, filled once from the history and kept as it is.
struct SceneContexts {
  // One lock serves every scene, so a history read for one scene holds up requests of the others.
  runtime::AsyncRwLock lock;
  std::map<std::string, std::deque<std::string>> texts;
};

SceneContexts& scene_contexts() {
  static SceneContexts* const contexts = new SceneContexts();
  return *contexts;
}

// Any CJK character switches the count to CJK alone: a text measured as 5 CJK characters and 2
// words counts as 5, not 7.
std::size_t polish_word_count(std::string_view text) {
  const TextMeasure measure = count_words_and_cjk(text);
  return measure.cjk > 0 ? measure.cjk : measure.words;
}

// Lookups of the history's texts, named rather than closures written inside a coroutine (g++ 12
// can copy those bitwise).
struct RecentHistoryTexts {
  // Keeps a pointer to the hooks, not a copy, so they must outlive the blocking call. The
  // coroutine that creates this object awaits that call, with the hooks still referenced.
  RecentHistoryTexts(const PipelineHooks& hooks_value, std::optional<core::SessionId> session)
      : hooks(&hooks_value), leave_out(std::move(session)) {}
  std::vector<std::string> operator()() const {
    // An unset hook gives an empty list instead of calling an empty std::function, which would
    // throw.
    if (!hooks->recent_history_texts) return {};
    return hooks->recent_history_texts(leave_out);
  }
  const PipelineHooks* hooks;
  std::optional<core::SessionId> leave_out;
};

struct RecentSceneTexts {
  RecentSceneTexts(const PipelineHooks& hooks_value, std::string scene_value,
                   std::optional<core::SessionId> session)
      : hooks(&hooks_value), scene(std::move(scene_value)), leave_out(std::move(session)) {}
  std::vector<std::string> operator()() const {
    if (!hooks->recent_scene_texts) return {};
    return hooks->recent_scene_texts(scene, leave_out);
  }
  const PipelineHooks* hooks;
  std::string scene;
  std::optional<core::SessionId> leave_out;
};

// Appends trimmed copies in the order given, leaving out blank texts and any equal to the current
// transcript, so that a dictation does not become its own context.
void append_history_texts(std::deque<std::string>& texts, const std::vector<std::string>& history,
                          std::string_view transcript) {
  const std::string_view trimmed_transcript = unicode::trim(transcript);
  for (const std::string& text : history) {
    const std::string_view trimmed = unicode::trim(text);
    if (!trimmed.empty() && trimmed != trimmed_transcript) texts.emplace_back(trimmed);
  }
}

// An empty list starts from the history's newest texts, in the order the history gives them;
// answers a copy of the list.
asio::awaitable<std::vector<std::string>> recent_output_context(
    const PipelineHooks& hooks, std::string transcript, std::optional<core::SessionId> session) {
  // The write lock is held across the history read. Two requests arriving together therefore
  // cannot both find the list empty and fill it twice.
  auto lock = co_await recent_outputs().lock.write();
  auto& texts = recent_outputs().texts;
  if (texts.empty() && hooks.recent_history_texts) {
    Result<std::vector<std::string>> history =
        co_await runtime::run_blocking(RecentHistoryTexts(hooks, std::move(session)));
    // A failed read leaves the list empty, so the next request tries the history again.
    if (history) append_history_texts(texts, *history, transcript);
    while (texts.size() > kRecentOutputTexts) texts.pop_front();
  }
  // Returned as a copy, so the caller can filter and cut it after the lock is released.
  co_return std::vector<std::string>(texts.begin(), texts.end());
}

asio::awaitable<std::vector<std::string>> scene_context(const PipelineHooks& hooks,
                                                        std::string scene, std::string transcript,
                                                        std::optional<core::SessionId> session) {
  auto lock = co_await scene_contexts().lock.write();
  // Creates an empty list for a scene seen for the first time. Adding other scenes later does not
  // move it, since std::map keeps references to its elements valid.
  std::deque<std::string>& texts = scene_contexts().texts[scene];
  if (texts.empty() && hooks.recent_scene_texts) {
    Result<std::vector<std::string>> history =
        co_await runtime::run_blocking(RecentSceneTexts(hooks, scene, std::move(session)));
    if (history) append_history_texts(texts, *history, transcript);
  }
  co_return std::vector<std::string>(texts.begin(), texts.end());
}

// The last min(rounds, 3) earlier texts, none equal to the transcript nor taken from the
// session's own record: the style's scene type has its own list, results without a style share
// the recent outputs.
asio::awaitable<std::vector<std::string>> context_turns(std::uint32_t rounds,
                                                        std::string transcript,
                                                        std::optional<std::string> scene,
                                                        std::optional<core::SessionId> session,
                                                        const PipelineHooks& hooks) {
  std::vector<std::string> turns;
  // Zero rounds switches context off before any lock is taken or history read.
  if (rounds == 0) co_return turns;
  std::vector<std::string> copy;
  if (scene) {
    copy = co_await scene_context(hooks, *scene, transcript, std::move(session));
  } else {
    copy = co_await recent_output_context(hooks, transcript, std::move(session));
  }
  // Filtering while filling is not enough: the stored list may date from an earlier request with
  // another transcript, so texts equal to the present one are removed here again.
  const std::string_view trimmed = unicode::trim(transcript);
  if (!trimmed.empty()) {
    std::erase_if(copy, [&](const std::string& text) { return unicode::trim(text) == trimmed; });
  }
  // Including the list's size keeps the subtraction below within bounds: 5 rounds with 2 stored
  // texts keep 2, and an empty list keeps none. The texts kept are those at the end, in their
  // stored order.
  const std::size_t keep = std::min<std::size_t>({rounds, kMaxContextTurns, copy.size()});
  turns.assign(copy.end() - static_cast<std::ptrdiff_t>(keep), copy.end());
  co_return turns;
}

// The style's prompt when not blank, else its built-in one, else the built-in polishing prompt.
std::string system_prompt_for(const std::optional<ResultStyle>& style) {
  if (style) {
    if (!unicode::trim(style->ai_polishing.prompt).empty()) return style->ai_polishing.prompt;
    if (style->builtin_prompt) return *style->builtin_prompt;
  }
  return polish::default_ai_polishing_prompt();
}

// Carries provider and model along with the error, so a failed attempt can still be recorded under
// the model that was chosen.
PolishOutcome failed(std::string error, const RequestModel& chosen) {
  PolishOutcome outcome;
  outcome.kind = PolishOutcomeKind::Failed;
  outcome.error = std::move(error);
  outcome.provider = chosen.provider;
  outcome.model = chosen.model;
  return outcome;
}

}  // namespace

// Only an immediate repeat is skipped: A, A is stored once, but A, B, A keeps all three. Blank
// texts are not stored.
asio::awaitable<void> remember_output_text(std::string text, ResultProcessorState&) {
  const std::string trimmed(unicode::trim(text));
  if (trimmed.empty()) co_return;
  auto lock = co_await recent_outputs().lock.write();
  auto& texts = recent_outputs().texts;
  if (!texts.empty() && texts.back() == trimmed) co_return;
  texts.push_back(trimmed);
  while (texts.size() > kRecentOutputTexts) texts.pop_front();
}

// The early returns with a default PolishOutcome stand for "polishing did not take place"; real
// errors go through failed(). A style's values, where there is a style, replace the general
// settings, they are not merged with them.
asio::awaitable<PolishOutcome> polish_final_text(PolishRequest request,
                                                 ResultProcessorState& state) {
  const polish::AiPolishingSettings settings = load_editing_polishing_settings();
  const std::optional<ResultStyle>& style = request.style;
  if (style && !style->ai_polishing.enabled) co_return PolishOutcome{};
  const std::uint32_t min_words = style ? style->ai_polishing.min_words : settings.min_words;
  // Tags do not count towards the length. The minimum itself is enough: with min_words 5, a text
  // of 5 goes to the model and one of 4 does not. Zero turns the test off.
  if (min_words > 0 &&
      polish_word_count(unicode::trim(strip_inline_tags(request.text))) < min_words) {
    co_return PolishOutcome{};
  }
  const RequestModel chosen = resolve_request_model(settings, style);
  const std::string& provider = chosen.provider;
  const std::string& model = chosen.model;
  auto endpoint = resolve_chat_endpoint(provider, chosen.config, state.hooks.state, "polishing");
  // The provider and model are known by now, so an endpoint that cannot be resolved is reported as
  // a failure of that model.
  if (!endpoint) co_return failed(endpoint.error(), chosen);

  ChatRequest chat;
  chat.api_key = endpoint->api_key;
  chat.endpoint = endpoint->endpoint;
  chat.model = model;
  chat.system_prompt = system_prompt_for(style);
  const std::uint32_t rounds = style ? style->ai_polishing.context_rounds : settings.context_rounds;
  std::optional<std::string> scene;
  if (style) scene = style->scene_type;
  chat.context_turns =
      co_await context_turns(rounds, request.text, scene, request.session_id, state.hooks);
  chat.user_text = request.text;
  const std::string vocabulary(unicode::trim(load_vocabulary_text(state.hooks.state)));
  if (!vocabulary.empty()) chat.vocabulary = vocabulary;
  chat.selection = request.selection;
  chat.window_context = request.window_context;
  chat.reasoning_effort = chosen.reasoning_effort;
  chat.temperature = chosen.temperature;
  chat.session_id = request.session_id;

  if (request.session_id) {
    // Checked after the context lookup, which may have waited on a lock or the history, and before
    // the bubble changes or a request is sent.
    const bool cancelled = co_await is_session_cancelled(*request.session_id, state);
    if (cancelled) co_return PolishOutcome{};
    if (state.hooks.emit_bubble_phase) {
      state.hooks.emit_bubble_phase(input::BubblePhase::Polishing, request.session_id);
    }
    // A session that already has a realtime result keeps it in the bubble; showing the transcript
    // again would overwrite it.
    const bool realtime =
        state.hooks.has_realtime_result && state.hooks.has_realtime_result(*request.session_id);
    if (!realtime && request.shown_text && !unicode::trim(*request.shown_text).empty()) {
      // The variant conversion is for display only; the request still carries the unconverted
      // text.
      std::string shown =
          text::convert_chinese_variant(*request.shown_text, core::current_ui_language());
      // Stored before the update below, which moves the string away.
      if (state.hooks.state.last_result_text) state.hooks.state.last_result_text->set(shown);
      if (state.hooks.emit_transcription_update) {
        state.hooks.emit_transcription_update(std::move(shown), false, *request.session_id);
      }
    }
  }
  chat.schema =
      polish::resolve_polishing_schema_from_last_test(chosen.config, provider, chat.endpoint);
  if (!chat.schema) {
    log::info(kPipelineLogTarget,
              "AI polishing schema support not verified for current provider/endpoint; sending "
              "plain text until test passes");
  }
  // A tested endpoint streams as its test found; an untested one as its configuration says.
  chat.streaming = chat.schema ? chat.schema->streaming : chosen.config.supports_streaming;
  // Reasoning is passed on only for a streamed reply with a session, since the hook needs the
  // session's id.
  if (chat.streaming && request.session_id) {
    chat.on_reasoning = polishing_thinking_hook(state.hooks, *request.session_id);
  }

  const std::string transcript = request.text;
  // chat is moved into the call, so everything needed afterwards is taken from endpoint, chosen
  // and request.
  auto reply = co_await state.hooks.chat_completion(std::move(chat));
  if (!reply) {
    // Cancellation is recognized by the word "cancelled" in the error text, in exactly this
    // spelling, or by the session's own cancelled state. It must be tested before failed(), or a
    // cancelled request would be reported as an error.
    if (reply.error().find("cancelled") != std::string::npos ||
        core::pipeline_cancelled(request.session_id)) {
      log::info(kPipelineLogTarget, "AI润色被取消，降级输出原始文本");
      co_return PolishOutcome{};
    }
    co_return failed(reply.error(), chosen);
  }
  AcceptanceInput acceptance;
  acceptance.transcript = transcript;
  acceptance.polished = reply->text;
  acceptance.session_id = request.session_id;
  // Threshold and switch come from the same source, the style or the settings, so a style's
  // threshold is never paired with the general switch.
  acceptance.similarity_threshold =
      style ? style->ai_polishing.similarity_threshold : settings.similarity_threshold;
  acceptance.check_similarity =
      style ? style->ai_polishing.check_similarity : settings.check_similarity;
  // The acceptance check gets the same endpoint, key and model that produced the reply.
  acceptance.api_key = endpoint->api_key;
  acceptance.endpoint = endpoint->endpoint;
  acceptance.model = model;
  PolishOutcome outcome = co_await check_polish_acceptance(std::move(acceptance), state);
  // Timings belong to an answer that was judged, so only these two outcomes carry them; provider
  // and model are set for every outcome of the check.
  if (outcome.kind == PolishOutcomeKind::Accepted || outcome.kind == PolishOutcomeKind::Rejected) {
    outcome.timings = reply->timings;
  }
  outcome.provider = provider;
  outcome.model = model;
  co_return outcome;
}

}  // namespace murmurpad::pipeline
